// The server's catalog: its tables, their columns in declared order, and the
// columns that get an index.
#pragma once

#include "OrvServer.h"

namespace orv {

QVector<TableDef> serverCatalog();
// Column names that get an index in every table that has them; each entry is
// one index (several columns joined by ',').
QStringList serverIndexedColumns();

}  // namespace orv
