#pragma once

#include <QImage>
#include <QWidget>

#include <future>
#include <optional>

namespace amb {

// The welcome screen's picture: a dashed ring, the accent disc and the mascot, anchored top right. It keeps the
// picture of its size and draws it anew only for another size.
class WelcomeHero final : public QWidget {
public:
    explicit WelcomeHero(QWidget* parent);

    // Starts drawing the picture for `space` on a worker thread, for a paint at that size to take: the screen
    // builds its text meanwhile.
    void prepare(QSize space, qreal ratio);

    // On a transparent image of `space` at `ratio` device pixels a point; safe on any thread.
    static QImage renderPicture(QSize space, qreal ratio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Nothing where `space` is too small for the picture.
    static void paintPicture(QPainter& painter, QSizeF space);

    struct Pending {
        QSize space;
        qreal ratio = 0;
        std::future<QImage> picture;
    };
    struct Drawn {
        QSize space;
        qreal ratio = 0;
        QImage image;
    };
    std::optional<Pending> pending_;
    Drawn picture_;
};

} // namespace amb
