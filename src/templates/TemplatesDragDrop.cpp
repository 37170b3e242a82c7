#include "TemplatesDragDrop.h"

#include <QDataStream>
#include <QMimeData>

namespace TemplatesDragDrop {

const char kCategoryFormat[] = "application/category/KeyLink";
const char kTemplateFormat[] = "application/template/KeyLink";

QByteArray payload(const QString& keyLink)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << keyLink;
    return bytes;
}

QString keyFromPayload(const QByteArray& data)
{
    QDataStream in(data);
    QString key;
    in >> key;
    return in.status() == QDataStream::Ok ? key : QString();
}

QString keyOf(const QMimeData* data, bool* isCategory)
{
    *isCategory = false;
    if (!data)
        return QString();
    if (data->hasFormat(QLatin1String(kCategoryFormat))) {
        *isCategory = true;
        return keyFromPayload(data->data(QLatin1String(kCategoryFormat)));
    }
    if (data->hasFormat(QLatin1String(kTemplateFormat)))
        return keyFromPayload(data->data(QLatin1String(kTemplateFormat)));
    return QString();
}

}  // namespace TemplatesDragDrop
