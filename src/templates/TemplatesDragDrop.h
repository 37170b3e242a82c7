// The drag formats of the template trees and their payload: one QString (the
// dragged row's KeyLink) written into a QDataStream of the default version.
#pragma once

#include <QByteArray>
#include <QString>

class QMimeData;

namespace TemplatesDragDrop {

extern const char kCategoryFormat[];  // "application/category/KeyLink"
extern const char kTemplateFormat[];  // "application/template/KeyLink"

QByteArray payload(const QString& keyLink);
// The key a payload carries; empty for damaged or empty data.
QString keyFromPayload(const QByteArray& data);
// The key of the category format when the data has it, else of the template format.
QString keyOf(const QMimeData* data, bool* isCategory);

}  // namespace TemplatesDragDrop
