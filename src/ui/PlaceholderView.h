#pragma once

#include "ui/Placeholder.h"

#include <QWidget>

class QLabel;

namespace corvane {

// The empty or failed content panel: an icon, a title and a one-sentence description,
// centred. Every text is plain, since an error description may carry network-derived text.
class PlaceholderView final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderView(const Placeholder &placeholder = {}, QWidget *parent = nullptr);

    void setPlaceholder(const Placeholder &placeholder);
    const Placeholder &placeholder() const { return m_placeholder; }
    // The symbol as shown, for tests.
    QPixmap iconPixmap() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();

    Placeholder m_placeholder;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace corvane
