#include "ScriptedDrag.h"

Qt::DropAction ScriptedDrag::exec(QWidget *, const QStringList &proposedNames, const QPixmap &, WriteFiles write,
                                  FilesDelivered delivered)
{
    ++m_count;
    m_names = proposedNames;
    m_written.clear();
    if (m_folder.isEmpty() || !write)
        return Qt::IgnoreAction;
    m_written = write(m_folder);
    if (delivered)
        delivered(m_written, m_kind);
    return Qt::CopyAction;
}
