#pragma once

#include <QObject>
#include <QVariantMap>

// GNOME Shell's overview, as the Shell announces it on the session bus (the OverviewActive
// property of org.gnome.Shell at /org/gnome/Shell). Opening the overview moves no window focus,
// so a popup that closes when it loses the focus would stay open over it: this tells it.
// Without the Shell on the bus it never says anything.
class ShellOverview final : public QObject
{
    Q_OBJECT
public:
    explicit ShellOverview(QObject *parent = nullptr);

Q_SIGNALS:
    // The overview opened.
    void shown();

private Q_SLOTS:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
};
