#include "OrvServerSchema.h"

namespace orv {

namespace {

// Shorthands for the column kinds of the schema.
Column key(const char* name) { return Column{QString::fromLatin1(name), 32, 9}; }
Column text(const char* name, uint8_t width = 100) { return Column{QString::fromLatin1(name), width, 9}; }
Column memo(const char* name) { return Column{QString::fromLatin1(name), 0, 10}; }
Column blob(const char* name) { return Column{QString::fromLatin1(name), 0, 11}; }
Column time(const char* name) { return Column{QString::fromLatin1(name), 0, 8}; }
Column int32(const char* name) { return Column{QString::fromLatin1(name), 0, 5}; }
Column boolean(const char* name) { return Column{QString::fromLatin1(name), 0, 1}; }

TableDef def(const char* name, std::initializer_list<Column> columns)
{
    TableDef t;
    t.name = QString::fromLatin1(name);
    t.columns = QVector<Column>(columns);
    return t;
}

}  // namespace

QVector<TableDef> serverCatalog()
{
    return {
        // Written by the library.
        def("LogbookRecords",
            {key("KeyLink"), key("ShiftKey"), key("WorkerKey"), key("VisaWorkerKey"), key("ReceiverWorkerKey"),
             key("OriginRecordKey"), key("SecondMarkWorkerKey"), time("recordTime"), time("eventTime"),
             time("firstMarkTime"), time("secondMarkTime"), time("executionTime"), memo("html"), int32("status"),
             int32("direction")}),
        def("LogbookWorkshifts",
            {key("KeyLink"), key("DepartmentKey"), key("OpenWorkerKey"), key("CloseWorkerKey"), time("createdAt"),
             time("startTime"), time("endTime")}),
        def("LogbookWorkersWorkshift", {key("KeyLink"), key("WorkshiftKey"), key("WorkerKey"), boolean("opening")}),
        def("LogbookComments",
            {key("KeyLink"), key("WorkerKey"), key("RecordKey"), time("commentTime"), memo("text_"),
             time("readedTime")}),
        def("LogbookFiles", {key("KeyLink"), key("WorkerKey"), key("RecordKey"), text("fileName"), blob("fileData")}),
        def("LogbookCatsTemplate",
            {key("KeyLink"), key("ParentKey"), key("OrgTypeKey"), key("DepartmentKey"), text("nameLoc")}),
        def("LogbookTemplates", {key("KeyLink"), key("CategoryKey"), text("nameLoc"), memo("html")}),
        // Reference tables.
        def("Workers",
            {key("KeyLink"), key("UserKey"), key("DepartmentKey"), boolean("deleted_"), text("lastName"),
             text("firstName"), text("patronymicName"), int32("safetyGroup")}),
        def("Departments", {key("KeyLink"), text("name_"), key("OrganizationKey")}),
        def("Organizations", {key("KeyLink"), text("name_"), key("OrgTypeKey")}),
        def("OrgTypes", {key("KeyLink"), text("name_")}),
        def("Shifts", {key("KeyLink"), key("DepartmentKey"), text("name_"), time("startTime"), time("endTime")}),
        def("Roles", {key("KeyLink"), key("DepartmentKey"), text("name_")}),
        def("WorkerRoles", {key("KeyLink"), key("WorkerKey"), key("RoleKey")}),
        def("Tables", {key("KeyLink"), text("nameLat")}),
        def("Fields", {key("KeyLink"), key("TablesKey"), text("nameLat"), text("nameLoc")}),
        def("TemplateParamCategories", {key("KeyLink"), key("ParentKey"), text("nameLoc")}),
        def("TemplateParams", {key("KeyLink"), key("CategoryKey"), text("nameLoc"), memo("html")}),
        // Previous generation.
        def("OperLogCategories",
            {key("KeyLink"), key("ParentKey"), key("OrgTypeKey"), key("DepartmentKey"), text("name_")}),
        def("OperLogTemplates",
            {key("KeyLink"), key("CategoryKey"), text("name_"), memo("text_"), boolean("canStartShift"),
             boolean("canEndShift"), boolean("isNecessaryFinishTime"), text("icon"), text("completingIcon"),
             memo("completingCommand")}),
        def("OperLogTemplateParams",
            {key("KeyLink"), text("nameLat", 32), text("nameLoc"), memo("param"), text("TableKey"),
             text("FieldTypeKey")}),
        // The server's own.
        def("OrvUsers",
            {key("KeyLink"), text("login"), key("DepartmentKey"), key("OrganizationKey"), text("name_"),
             text("passwordHash")}),
        def("OrvRights", {key("KeyLink"), key("UserKey"), text("name_")}),
        def("OrvFiles", {key("KeyLink"), text("groupName"), text("name_"), memo("data")}),
    };
}

QStringList serverIndexedColumns()
{
    return {"ShiftKey", "DepartmentKey", "RecordKey", "WorkshiftKey", "recordTime", "WorkerKey",
            "RoleKey", "CategoryKey", "UserKey", "login", "groupName,name_"};
}

}  // namespace orv
