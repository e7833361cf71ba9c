#include "PNLog.h"

Q_LOGGING_CATEGORY(lcPapernest, "papernest")

void PNLog::log(const QString &message, bool debug)
{
    if (debug)
        qCInfo(lcPapernest).noquote() << message;
}
