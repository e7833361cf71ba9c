// A folder window for the Wayland check, as a file manager takes a drop: it reads the drop's
// text/uri-list and copies each local file listed into FOLDER, keeping its name. It prints
// "ready" once shown and "copied NAME" for each file.
//   pn-wl-drop-target FOLDER
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class Folder final : public QLabel
{
public:
    explicit Folder(const QString &folder)
        : QLabel(QStringLiteral("Drop here: ") + folder)
        , m_folder(folder)
    {
        setAcceptDrops(true);
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("Drop target"));
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }

    void dropEvent(QDropEvent *event) override
    {
        for (const QUrl &url : event->mimeData()->urls()) {
            if (!url.isLocalFile())
                continue;
            const QString name = QFileInfo(url.toLocalFile()).fileName();
            if (QFile::copy(url.toLocalFile(), m_folder + QLatin1Char('/') + name))
                std::printf("copied %s\n", name.toUtf8().constData());
        }
        std::fflush(stdout);
        event->acceptProposedAction();
    }

private:
    QString m_folder;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2 || !QFileInfo(QString::fromLocal8Bit(argv[1])).isDir())
        return 2;
    Folder folder(QString::fromLocal8Bit(argv[1]));
    folder.resize(600, 400);
    folder.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
