#pragma once

#include <OrvTableTool.h>

#include <QByteArray>
#include <QSet>

// Hides drafts.
class FilterByStatus : public OrvTableFilterRow {
    Q_OBJECT
public:
    explicit FilterByStatus(QObject* parent = nullptr) : OrvTableFilterRow(parent) {}
    bool isAcceptRow(const CMDArray* array, MDRData* row) const override;
};

// Approved records only.
class FilterOnlyApprove : public OrvTableFilterRow {
    Q_OBJECT
public:
    explicit FilterOnlyApprove(QObject* parent = nullptr) : OrvTableFilterRow(parent) {}
    bool isAcceptRow(const CMDArray* array, MDRData* row) const override;
};

// Records with at least one unread comment in the given comments table.
class FilterUnreadedComments : public OrvTableFilterRow {
    Q_OBJECT
public:
    explicit FilterUnreadedComments(QObject* parent = nullptr) : OrvTableFilterRow(parent) {}
    void setCommentsTable(CModelTable* comments) { comments_ = comments; }
    CModelTable* commentsTable() const { return comments_; }
    bool isAcceptRow(const CMDArray* array, MDRData* row) const override;

private:
    CModelTable* comments_ = nullptr;
    // Keys of records with an unread comment, rebuilt when the comments change.
    mutable QSet<QByteArray> unread_;
    mutable const MDArray* cachedArray_ = nullptr;
    mutable uint64_t cachedChanges_ = 0;
};
