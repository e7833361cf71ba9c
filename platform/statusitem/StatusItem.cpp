#include "StatusItem.h"

#include "StatusItemPrivate.h"
#include "StatusNotifierItem.h"
#include "TrayIconFallback.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

Q_LOGGING_CATEGORY(lcStatusItem, "papernest.statusitem")

QImage TemplateIcon::render(const QString &svgPath, int size)
{
    if (svgPath.isEmpty() || size <= 0)
        return {};
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return {};
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage drawing(size, size, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(Qt::transparent);
    {
        QPainter painter(&drawing);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    QImage result(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(drawing.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < size; ++x)
            out[x] = qRgba(qRed(tint), qGreen(tint), qBlue(tint), qAlpha(in[x]));
    }
    return result;
}

QIcon TemplateIcon::icon(const QString &svgPath)
{
    QIcon icon;
    for (int size : sizes()) {
        const QImage image = render(svgPath, size);
        if (image.isNull())
            return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

namespace {

// Our StatusNotifierItem once a watcher shows it, else the XEmbed fallback.
class AutoStatusItem final : public StatusItem
{
public:
    AutoStatusItem(const QString &id, QObject *parent)
        : StatusItem(parent)
        , m_notifierItem(new StatusNotifierItem(id, this))
    {
        connect(m_notifierItem, &StatusItem::activated, this, &StatusItem::activated);
        connect(m_notifierItem, &StatusItem::availabilityChanged, this, &AutoStatusItem::update);
        connect(m_notifierItem, &StatusNotifierItem::watcherChanged, this, &AutoStatusItem::update);
        update();
    }

    void setIcon(const QString &themeName, const QString &svgPath) override
    {
        m_themeName = themeName;
        m_svgPath = svgPath;
        m_notifierItem->setIcon(themeName, svgPath);
        if (m_fallback)
            m_fallback->setIcon(themeName, svgPath);
    }

    void setToolTip(const QString &title, const QString &text) override
    {
        m_title = title;
        m_text = text;
        m_notifierItem->setToolTip(title, text);
        if (m_fallback)
            m_fallback->setToolTip(title, text);
    }

    bool isAvailable() const override { return m_available; }

    void setMenu(QMenu *menu) override
    {
        m_menu = menu;
        m_notifierItem->setMenu(menu);
        if (m_fallback)
            m_fallback->setMenu(menu);
    }

private:
    void update()
    {
        if (m_notifierItem->isAvailable()) {
            m_fallback.reset();
        } else if (!m_fallback && !m_notifierItem->hasWatcher()) {
            m_fallback = std::make_unique<TrayIconFallback>();
            connect(m_fallback.get(), &StatusItem::activated, this, &StatusItem::activated);
            connect(m_fallback.get(), &StatusItem::availabilityChanged, this, &AutoStatusItem::update);
            m_fallback->setIcon(m_themeName, m_svgPath);
            m_fallback->setToolTip(m_title, m_text);
            m_fallback->setMenu(m_menu);
        }
        // A fallback made before the watcher came stays until the watcher shows us: the icon
        // never blinks out while we register, nor when the watcher has no host or turns us down.
        const bool available = m_notifierItem->isAvailable() || (m_fallback && m_fallback->isAvailable());
        if (available == m_available)
            return;
        m_available = available;
        qCInfo(lcStatusItem) << "tray icon" << (available ? "shown" : "not shown")
                             << (m_fallback ? "(XEmbed tray)" : "(StatusNotifierItem)");
        Q_EMIT availabilityChanged(available);
    }

    StatusNotifierItem *m_notifierItem;
    std::unique_ptr<TrayIconFallback> m_fallback;
    QString m_themeName;
    QString m_svgPath;
    QString m_title;
    QString m_text;
    QPointer<QMenu> m_menu;
    bool m_available = false;
};

} // namespace

std::unique_ptr<StatusItem> createStatusItem(const QString &id, QObject *parent)
{
    return std::make_unique<AutoStatusItem>(id, parent);
}
