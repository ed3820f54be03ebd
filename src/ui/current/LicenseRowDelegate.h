#pragma once

#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace corvane {

// Paints one copy of the Current list: the display name, below it the serial line in a
// smaller secondary font, and the first-seen time at the right. All of it plain text that
// wraps without a line limit, so a name full of angle brackets shows exactly as advertised.
class LicenseRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `view` gives the width rows wrap at when Qt asks for a size without one.
    explicit LicenseRowDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The height for the available width; the width is the text's natural width, never more
    // than is available.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // What a row's size depends on.
    struct SizeKey {
        QString name;
        QString serial;
        QString time;
        int width = 0;
        QFont font;
        friend bool operator==(const SizeKey &, const SizeKey &) = default;
        friend size_t qHash(const SizeKey &key, size_t seed = 0) {
            return qHashMulti(seed, key.name, key.serial, key.time, key.width, key.font);
        }
    };

    struct RowLayout;
    RowLayout layoutRow(const QStyleOptionViewItem &option, const QModelIndex &index,
                        int width) const;
    int availableWidth(const QStyleOptionViewItem &option) const;

    QAbstractItemView *m_view;
    // The list view lays out every row again whenever one comes or goes; a row's size is
    // computed once for its texts, width and font.
    mutable QHash<SizeKey, QSize> m_sizes;
};

} // namespace corvane
