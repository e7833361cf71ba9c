#pragma once

#include "PromisedFileDrag.h"

#include <QString>
#include <QStringList>

// A stand-in drag for the application's tests: exec() lands the drop at once, in the folder and
// of the kind the test set, writing once and reporting once, and records what was dragged.
// Install it with PromisedFileDrag::setInstance() and keep a pointer to script and read it.
class ScriptedDrag final : public PromisedFileDrag
{
public:
    Qt::DropAction exec(QWidget *source, const QStringList &proposedNames, const QPixmap &pixmap, WriteFiles write,
                        FilesDelivered delivered) override;

    // Where the next drops land. With no folder set a drag is cancelled: nothing is written or
    // reported and exec() answers Qt::IgnoreAction.
    void setDrop(const QString &folder, DropKind kind)
    {
        m_folder = folder;
        m_kind = kind;
    }
    void cancelDrops() { m_folder.clear(); }

    // The proposed names of the last drag, how many drags ran, and what the last drop wrote.
    QStringList proposedNames() const { return m_names; }
    int dragCount() const { return m_count; }
    QStringList writtenPaths() const { return m_written; }

private:
    QString m_folder;
    DropKind m_kind = DropKind::Folder;
    QStringList m_names;
    QStringList m_written;
    int m_count = 0;
};
