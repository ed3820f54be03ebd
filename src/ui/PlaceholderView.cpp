#include "ui/PlaceholderView.h"

#include "ui/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kIconSize = 48;
constexpr int kSpacing = 8;
constexpr int kMargin = 20;
// Keeps a long description in a readable column instead of one line across the window.
constexpr int kMaximumTextWidth = 360;
constexpr int kColumnStretch = 8;
constexpr qreal kTitleScale = 1.25;

QLabel *plainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

PlaceholderView::PlaceholderView(const Placeholder &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(plainLabel(this))
    , m_description(plainLabel(this)) {
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setForegroundRole(QPalette::PlaceholderText);

    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleScale);
    m_title->setFont(titleFont);
    m_description->setForegroundRole(QPalette::PlaceholderText);

    // The texts wrap in a column of at most kMaximumTextWidth, centred in the panel; word-wrapped
    // labels get their height for the width only when the layout stretches them across it.
    auto *column = new QWidget(this);
    column->setMaximumWidth(kMaximumTextWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(kSpacing);
    columnLayout->addWidget(m_icon);
    columnLayout->addWidget(m_title);
    columnLayout->addWidget(m_description);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column, kColumnStretch);
    row->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);

    setPlaceholder(placeholder);
}

void PlaceholderView::setPlaceholder(const Placeholder &placeholder) {
    const bool symbolChanged = placeholder.symbolName != m_placeholder.symbolName;
    m_placeholder = placeholder;
    m_title->setText(placeholder.title);
    m_description->setText(placeholder.description);
    if (symbolChanged || m_icon->pixmap().isNull())
        updateIcon();
}

QPixmap PlaceholderView::iconPixmap() const {
    return m_icon->pixmap();
}

void PlaceholderView::changeEvent(QEvent *event) {
    // Theme icons are drawn for the current scheme and screen; fetch them again when
    // either changes.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        updateIcon();
    QWidget::changeEvent(event);
}

void PlaceholderView::updateIcon() {
    if (m_placeholder.symbolName.isEmpty()) {
        m_icon->clear();
        return;
    }
    // The drawn symbols take the secondary colour of the description.
    m_icon->setPixmap(symbolIcon(m_placeholder.symbolName, QPalette::PlaceholderText)
                          .pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
}

} // namespace corvane
