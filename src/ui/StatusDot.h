#pragma once

#include <QWidget>

namespace corvane {

// The 8×8 dot of the Current tab's status bar: green while browsing, otherwise in the
// palette's secondary colour.
class StatusDot final : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active = false;
};

} // namespace corvane
