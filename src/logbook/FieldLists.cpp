/*
 * Defines the field lists from which the in-memory tables are built, using one short macro per
 * field type. The header's extern declarations give these const arrays external linkage, so the
 * include has to stay.
 */
#include "FieldLists.h"

#define KEY(name) {name, 32, MDR_TEXT}
#define NAME(name) {name, 100, MDR_TEXT}
#define TIME(name) {name, 0, MDR_TIME}
#define INT(name) {name, 0, MDR_INT32}
#define BOOL(name) {name, 0, MDR_BOOL}
#define MEMO(name) {name, 0, MDR_MEMO}
#define BLOB(name) {name, 0, MDR_BLOB}

// Shared by both record lists, so the first 15 fields have the same order and index in each.
#define RECORD_FIELDS                                                                                   \
    KEY("KeyLink"), KEY("ShiftKey"), KEY("WorkerKey"), KEY("VisaWorkerKey"), KEY("ReceiverWorkerKey"),  \
        KEY("OriginRecordKey"), KEY("SecondMarkWorkerKey"), TIME("recordTime"), TIME("eventTime"),       \
        TIME("firstMarkTime"), TIME("secondMarkTime"), TIME("executionTime"), MEMO("html"), INT("status"), \
        INT("direction")

const MDFldDesc LogbookRecordFields[15] = {RECORD_FIELDS};
// 15 shared fields plus 3 derived ones make 18. The sizes are written here and in the header and
// must change together: one initialiser too many does not compile, but one too few leaves a zeroed
// descriptor that fieldCount still counts.
const MDFldDesc LogbookRecordExtFields[18] = {RECORD_FIELDS, BOOL("file"), BOOL("comment"), MEMO("object")};
const MDFldDesc LogbookWorkshiftFields[7] = {KEY("KeyLink"),        KEY("DepartmentKey"), KEY("OpenWorkerKey"),
                                             KEY("CloseWorkerKey"), TIME("createdAt"),    TIME("startTime"),
                                             TIME("endTime")};
const MDFldDesc LogbookWorkersWorkshiftFields[4] = {KEY("KeyLink"), KEY("WorkshiftKey"), KEY("WorkerKey"),
                                                    BOOL("opening")};
// RecordKey holds the KeyLink of the record commented on, and a NULL or zero readedTime marks the
// comment as unread.
const MDFldDesc LogbookCommentFields[6] = {KEY("KeyLink"),     KEY("WorkerKey"), KEY("RecordKey"),
                                           TIME("commentTime"), MEMO("text_"),    TIME("readedTime")};
const MDFldDesc LogbookFilesFields[5] = {KEY("KeyLink"), KEY("WorkerKey"), KEY("RecordKey"), NAME("fileName"),
                                         BLOB("fileData")};
const MDFldDesc LogbookCatsTemplateFields[5] = {KEY("KeyLink"), KEY("ParentKey"), KEY("OrgTypeKey"),
                                                KEY("DepartmentKey"), NAME("nameLoc")};
const MDFldDesc LogbookTemplatesFields[4] = {KEY("KeyLink"), KEY("CategoryKey"), NAME("nameLoc"), MEMO("html")};
