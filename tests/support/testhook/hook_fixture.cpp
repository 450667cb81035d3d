// The test hook's subject: a dialog with a button that writes a file when pressed, a second one
// under an overlay that lets the mouse through, a disabled third, and a frameless window that
// starts fully transparent and turns opaque only after it has painted once. It prints the
// geometry of its widgets as it sees them and the monotonic times of its opacity changes.
//
//   testhook_fixture OUT_FOLDER
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <time.h>

namespace {

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void sayGeometry(const QWidget *widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    say(QStringLiteral("geometry %1 %2 %3 %4 %5").arg(widget->objectName()).arg(origin.x()).arg(origin.y())
            .arg(widget->width()).arg(widget->height()));
}

QPushButton *fileButton(const QString &name, const QString &text, const QString &file, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setMinimumSize(160, 48);
    QObject::connect(button, &QPushButton::clicked, button, [file] {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
    });
    return button;
}

// Paints a half-transparent veil over its parent and takes no mouse event.
class Overlay : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 0, 80, 120)); }
};

// Starts transparent; its first paint turns it opaque (and asks for the frame that shows it).
class FadingWindow : public QWidget
{
public:
    FadingWindow() : QWidget(nullptr, Qt::FramelessWindowHint) { setWindowOpacity(0.0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(40, 120, 200));
        if (windowOpacity() < 1.0 && !m_turned) {
            m_turned = true;
            say(QStringLiteral("transparent-paint %1").arg(monotonicNs()));
            QTimer::singleShot(200, this, [this] {
                setWindowOpacity(1.0);
                say(QStringLiteral("opaque %1").arg(monotonicNs()));
                update();
            });
        }
    }

private:
    bool m_turned = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("fixtureDialog"));
    dialog.setWindowTitle(QStringLiteral("Hook fixture"));
    auto *layout = new QVBoxLayout(&dialog);
    QPushButton *press = fileButton(QStringLiteral("pressButton"), QStringLiteral("Press"), out.filePath("pressed"), &dialog);
    QPushButton *covered = fileButton(QStringLiteral("coveredButton"), QStringLiteral("Covered"), out.filePath("covered"), &dialog);
    QPushButton *disabled = fileButton(QStringLiteral("disabledButton"), QStringLiteral("Disabled"), out.filePath("disabled"), &dialog);
    disabled->setEnabled(false);
    layout->addWidget(press);
    layout->addWidget(covered);
    layout->addWidget(disabled);
    auto *overlay = new Overlay(&dialog);
    overlay->setObjectName(QStringLiteral("overlay"));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    dialog.move(100, 100);
    dialog.show();
    overlay->setGeometry(covered->geometry().adjusted(-8, -8, 8, 8));
    overlay->raise();

    FadingWindow frameless;
    frameless.setObjectName(QStringLiteral("framelessWindow"));
    frameless.setGeometry(600, 100, 320, 180);
    frameless.show();

    QTimer::singleShot(500, &app, [&] {
        for (const QWidget *widget : {static_cast<QWidget *>(&dialog), static_cast<QWidget *>(press),
                                      static_cast<QWidget *>(covered), static_cast<QWidget *>(disabled),
                                      static_cast<QWidget *>(&frameless)})
            sayGeometry(widget);
        say(QStringLiteral("ready"));
    });
    return app.exec();
}
