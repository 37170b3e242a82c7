#pragma once

#include <kel.h>

#include <QString>

class QTextCodec;

// Worker names and roles from the reference tables.
namespace KelWrapper {

// "Иванов И. П."
QString workerShortName(const QTextCodec* codec, CModelTable* workers, QString workerKey);
// "Иванов Иван Петрович"
QString workerFullName(QTextCodec* codec, CModelTable* workers, QString workerKey);
// Sorted role names joined by "/".
QString workerRoles(QTextCodec* codec, CModelTable* roles, CModelTable* workerRoles, QString workerKey);

}  // namespace KelWrapper
