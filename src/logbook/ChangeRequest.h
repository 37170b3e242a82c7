// One change request to one server table: a record array of rows with their
// flags and written marks, sent once and destroyed whatever happens.
#pragma once

#include <kel.h>

#include <QByteArray>
#include <QString>

#include <memory>

class COrvCliSes;

class ChangeRequest {
public:
    // The request's fields from a field-descriptor list...
    ChangeRequest(const QString& table, const MDFldDesc* fields, int count);
    // ...or the structure of a local table (fields only, no rows).
    ChangeRequest(const QString& table, const MDArray* structure);
    ~ChangeRequest();
    ChangeRequest(const ChangeRequest&) = delete;
    ChangeRequest& operator=(const ChangeRequest&) = delete;

    // A new row with its flag and KeyLink; the key is marked only in an insert,
    // since it names the row of an update or delete. Post it when it is written.
    MDRData* addRow(int flag, const QByteArray& keyLink);
    // Marked writes; a field the request does not have is skipped.
    void setText(MDRData* row, const char* field, const QByteArray& value);
    void setInt(MDRData* row, const char* field, int value);
    void setTime(MDRData* row, const char* field, double value);
    void setNull(MDRData* row, const char* field);
    // Copies every field of the request that source's array has, by name, marked.
    void copyFields(MDRData* row, const MDArray* from, const MDRData* source);
    bool post(MDRData* row);

    int rowCount() const;
    const QString& table() const { return table_; }
    MDArray* array() const { return array_.get(); }

    // SqlUpdate of all rows in one call; true when the server applied every row.
    bool send(COrvCliSes* session);

private:
    const MDRField* field(const char* name) const;

    QString table_;
    std::unique_ptr<MDArray> array_;
};
