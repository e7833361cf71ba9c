// Plays a file manager on X11 for the popup's drop test: one window ("pn-fake-file-manager" at
// the top left); a press and a move in it start a drag of the file given as argument
// (text/uri-list), as a file manager's folder view does. Prints "ready", then "drag ended N"
// (the drop action), and exits three seconds later.
//   pn-fake-file-manager FILE
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class FolderView final : public QWidget
{
public:
    explicit FolderView(QString file)
        : m_file(std::move(file))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_press = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragged || !(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - m_press).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragged = true;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_file)});
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drag ended %d\n", int(action));
        std::fflush(stdout);
        // The target reads the dragged data after exec() has returned: stay to answer it.
        QTimer::singleShot(3000, qApp, &QApplication::quit);
    }

private:
    QString m_file;
    QPoint m_press;
    bool m_dragged = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    FolderView view(QString::fromLocal8Bit(argv[1]));
    view.setWindowTitle(QStringLiteral("pn-fake-file-manager"));
    view.setGeometry(0, 0, 300, 300);
    view.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
