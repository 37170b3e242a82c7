// The comments tab: the user's records that have unread comments, with the
// comments of the selected record beside them.
#pragma once

#include "LogBookTab.h"

#include <QString>

#include <memory>

class FilterUnreadedComments;

class CommentsWidget : public LogBookTab {
    Q_OBJECT
public:
    explicit CommentsWidget(QWidget* parent);
    ~CommentsWidget() override;

    void init(COrvCliMod* module, LocationInfo* location) override;
    int MessageData(TEventNciParse* note) override;

    CModelTable* table(const QString& name) override;
    CommentCreatorDialog* commentEditor() const override { return editor_; }
    void showMsgBox(QString title, QString text, CPopMessageBox::TMessageBoxIcon icon,
                    CPopMessageBox::TMessageBoxType type, const char* slot) override;

    // "Комментарии (n)" with the records listed; no number after a failed load.
    QString title() const;
    CPopMessageBox* messageBox() const { return msgBox_; }
    FilterUnreadedComments* filter() const { return filter_; }
    MDRData* currentRecord() const;

    // ---- loading
    void uploadRecords();
    void uploadComments();
    void uploadFiles();
    MDRData* uploadRecord(const char* keyLink);
    void repackRequest(CMDArray* source);
    void prepareRecord(MDRData* record);
    void prepareRecordHtml(MDRData* record);
    void prepareRecordComment(MDRData* record);
    void prepareRecordFile(MDRData* record);

signals:
    void titleChanged();

private slots:
    void closeMsgBox(QAbstractButton* clickedButton);

private:
    void configureTableTool();
    void createDialogs();
    void createConnections();
    void uploadAnnex(const char* function, CModelTable& annex);
    // Repaints a shown record and refills the comments list when it is the current one.
    void refreshRecord(MDRData* record, bool comments);
    int applyRecord(TEventNciParse* note);
    int applyAnnex(TEventNciParse* note, CModelTable& annex);

    CModelTable records_;
    CModelTable comments_;
    CModelTable files_;
    FilterUnreadedComments* filter_ = nullptr;
    CPopMessageBox* msgBox_ = nullptr;
    CommentCreatorDialog* editor_ = nullptr;
    std::unique_ptr<TemplatePropsCache> props_;
    bool loadFailed_ = false;
};
