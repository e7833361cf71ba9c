#include "NotificationCenter.h"

#include <QMetaObject>

void Observation::deliver(const QString &eventName) const
{
    QObject *target = observer.data();
    if (!target || !handler.isValid())
        return;
    if (handler.parameterCount() == 1)
        handler.invoke(target, Qt::DirectConnection, Q_ARG(QString, eventName));
    else
        handler.invoke(target, Qt::DirectConnection);
}

QMetaMethod findHandler(const QObject *observer, const char *handler)
{
    if (!observer || !handler)
        return {};
    const QMetaObject *meta = observer->metaObject();
    const QByteArray base(handler);
    for (const QByteArray &signature : {base + "(QString)", base + "()"}) {
        const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()).constData());
        if (index >= 0)
            return meta->method(index);
    }
    return {};
}

LocalNotificationCenter &LocalNotificationCenter::defaultCenter()
{
    static LocalNotificationCenter center;
    return center;
}

void LocalNotificationCenter::addObserver(QObject *observer, const QMetaMethod &handler, const QString &name,
                                          QObject *sender)
{
    Observation observation;
    observation.observer = observer;
    observation.handler = handler;
    observation.name = name;
    observation.sender = sender;
    observation.filtersSender = sender != nullptr;
    m_observations.append(observation);
}

void LocalNotificationCenter::removeObserver(QObject *observer, const QString &name)
{
    m_observations.removeIf([&](const Observation &o) { return o.observer == observer && o.name == name; });
}

void LocalNotificationCenter::post(const QString &name, QObject *sender)
{
    m_observations.removeIf([](const Observation &o) { return o.observer.isNull(); });
    // A handler may register or remove observers: deliver to the set as it was at the post.
    const QList<Observation> snapshot = m_observations;
    for (const Observation &observation : snapshot) {
        if (observation.name != name)
            continue;
        if (observation.filtersSender && observation.sender != sender)
            continue;
        observation.deliver(name);
    }
}
