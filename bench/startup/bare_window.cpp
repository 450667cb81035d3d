// The start-up baseline: a QApplication with one frameless 1280x720 window painting a gradient,
// the size of the launcher's main window. Nothing else is loaded or read.
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace {

class GradientWindow : public QWidget
{
public:
    GradientWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(18, 24, 48));
        gradient.setColorAt(1, QColor(70, 110, 170));
        QPainter(this).fillRect(rect(), gradient);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GradientWindow window;
    window.setObjectName(QStringLiteral("bareWindow"));
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
