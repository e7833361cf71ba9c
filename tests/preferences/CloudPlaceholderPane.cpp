#include "CloudPlaceholderPane.h"

#include "Environment.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

CloudPlaceholderPane::CloudPlaceholderPane(QWidget *parent)
    : PreferencePane(parent)
{
    setObjectName(QStringLiteral("CloudSyncViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *text = new QLabel(localizedString(QStringLiteral("cloudComingLater")), this);
    text->setObjectName(QStringLiteral("cloudPlaceholderText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(400);
    text->setMinimumHeight(text->heightForWidth(400));
    layout->addStretch(1);
    layout->addWidget(text, 0, Qt::AlignCenter);
    layout->addStretch(1);
    setMinimumHeight(160);
}

QString CloudPlaceholderPane::identifier() const
{
    return localizedString(QStringLiteral("icloud"));
}

QIcon CloudPlaceholderPane::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("network-workgroup"),
                            QIcon::fromTheme(QStringLiteral("folder-remote"), style()->standardIcon(QStyle::SP_DriveNetIcon)));
}

QString CloudPlaceholderPane::toolbarItemLabel() const
{
    return localizedString(QStringLiteral("icloud"));
}
