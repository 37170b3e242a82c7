// The abstract tab of the log-book module: search bar, records table, and
// side pages for the comments and files of the selected record.
#pragma once

#include <kel.h>

#include <PopMessageBox.h>

#include <QModelIndexList>
#include <QVariantList>
#include <QWidget>

class AbstractKelCellConversion;
class ChangeRequest;
class COrvCliMod;
class CommentCreatorDialog;
class QAbstractButton;
class QListWidgetItem;
class TemplatePropsCache;
class LocationInfo;
class MessageListDelegate;
class OrvTableTool;
class QAction;
class QListWidget;
class QSplitter;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolButton;
class QLineEdit;
class QTextCodec;
class QVBoxLayout;
class QHBoxLayout;
struct TEventNciParse;

class Ui_LogBookTab {
public:
    QVBoxLayout* verticalLayout_4 = nullptr;
    QWidget* searchWidget = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QToolButton* upSearchButton = nullptr;
    QToolButton* downSearchButton = nullptr;
    QLineEdit* searchEdit = nullptr;
    QToolButton* closeSearchButton = nullptr;
    QSplitter* splitter = nullptr;
    QTableView* recordsTable = nullptr;
    QTabWidget* additionalTab = nullptr;
    QWidget* commentsTab = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QToolButton* createCommentButton = nullptr;
    QToolButton* deleteCommentButton = nullptr;
    QToolButton* readedCommentButton = nullptr;
    QListWidget* commentsList = nullptr;
    QWidget* filesTab = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QToolButton* createFileButton = nullptr;
    QToolButton* deleteFileButton = nullptr;
    QToolButton* saveFileButton = nullptr;
    QTableWidget* filesTable = nullptr;

    void setupUi(QWidget* tab);
};

class LogBookTab : public QWidget {
    Q_OBJECT
public:
    explicit LogBookTab(QWidget* parent);
    ~LogBookTab() override;

    virtual void init(COrvCliMod* module, LocationInfo* location) = 0;
    virtual int MessageData(TEventNciParse* note) = 0;

    bool isInit() const { return initialised_; }

    MDRData* recordByKeyLink(CModelTable* table, const char* keyLink) const;
    MDRData* changeRecord(CMDArray* array, MDRData* row, TEventNciParse* note);
    MDRData* changeRecord(CModelTable* table, MDRData* row, TEventNciParse* note);

    QModelIndexList matcheIndexes(const QString& text);
    void setCurrentIndex(const QModelIndex& index);

    Ui_LogBookTab* form() const { return ui; }
    OrvTableTool* tableTool() const { return tableTool_; }

    // ---- the comments of the selected record; the tabs supply their tables,
    // editor, clock and message box
    // The tab's named table ("LogbookRecords", "LogbookComments", ...) or a reference table.
    virtual CModelTable* table(const QString& name);
    virtual CommentCreatorDialog* commentEditor() const { return nullptr; }
    virtual void showMsgBox(QString title, QString text, CPopMessageBox::TMessageBoxIcon icon,
                            CPopMessageBox::TMessageBoxType type, const char* slot);
    void reloadComments(MDRData* record);
    void updateCommentCreate();
    void updateCommentDelete();
    void updateCommentReaded();
    void setCommentReaded(QListWidgetItem* item, CMDArray* request);
    void setCommentReaded(const QString& commentKey, CMDArray* request);

public slots:
    void switchVisibleSearch();
    void search(const QString& text);
    void searchUp();
    void searchDown();
    void searchNext();

    void createCommentRequest();
    void changeCommentRequest();
    // A new comment (empty key) on the record the editor was opened for, or a change of one's own comment.
    void upsertComment(const QString& commentKey, const QString& text, const QString& recordKey);
    void deleteCommentRequest();
    void setCurrentCommentReaded();
    void setAllCommentsReaded();

protected slots:
    void deleteCommentAnswer(QAbstractButton* clickedButton);

protected:
    // The time a comment is written at.
    virtual double commentNow() const;
    // "void <the tab's class>::<name>", the head of a warning line.
    QByteArray signature(const char* name) const;
    QByteArray userKeyBytes() const;
    QTextCodec* codec() const;
    bool isRecordDeleted(const MDRData* record) const;
    QByteArray recordText(const MDRData* record, const char* field) const;
    // The comment of the current list item, or null.
    MDRData* currentComment();
    // The tab's one message box: shown with the answer connected to a slot of the tab, or closed.
    void showBox(CPopMessageBox* box, const QString& title, const QString& text, int icon, int type, const char* slot);
    void closeBox(CPopMessageBox* box);
    // A failed request: the warning line led by the function, then the error box.
    virtual void showRequestError(const char* function, const QString& warning, const QString& title,
                                  const QString& text);
    // Sends one request; false, the warning line and the error box when it fails.
    bool send(ChangeRequest& request, const QByteArray& function, const QString& warning, const QString& error);
    // One delete row of a comment or file, in the structure of the local table.
    bool sendDelete(CModelTable* annex, const QString& key, const QByteArray& function, const QString& warning,
                    const QString& error);

    void configureRecordsTable(TemplatePropsCache* props, bool markerIcons);
    // The conversion of the object column, showing it as `shown` does.
    virtual AbstractKelCellConversion* createObjectCell(AbstractKelCellConversion* shown) { return shown; }
    // One request; null and a warning line when it fails.
    MDArray* request(const char* function, const QString& sql, const QVariantList& params);
    // Rows of a table whose field is one of the keys, in one statement.
    MDArray* requestByKeys(const char* function, const QString& table, const char* field, const QList<QByteArray>& keys);
    // The same with the keys as a JSON array of texts (keysJson).
    MDArray* requestByKeys(const char* function, const QString& table, const char* field, const QByteArray& keys);
    // The KeyLinks of a table's rows.
    static QList<QByteArray> keysOf(const CModelTable& table);
    // The same as one JSON array, empty without rows; listed again only when the rows or their keys changed.
    QByteArray keysJson(const CModelTable& table) const;
    // The keys listed last are not kept past the load that shared them.
    void forgetKeyList() { keyList_ = KeyList(); }
    // The comments or files of the records, replacing what the table held; false when the request failed.
    bool uploadAnnexOf(const char* function, CModelTable& annex, const CModelTable& records);
    // Appends the source's rows (at most maxRows) to a local table, field by field.
    static QList<MDRData*> repackRows(MDArray* local, const CMDArray* source, int maxRows = -1);
    static void prepareRecordObject(MDArray* records, MDRData* record);
    static void prepareRecordMark(MDArray* records, MDRData* record, const char* mark, const MDArray* annex);
    static int keyOf(const MDArray* array, const char* field);
    // The comments or files of one record, in the order of their table's key.
    static QList<MDRData*> rowsOfRecord(const MDArray* annex, const QByteArray& recordKey);
    static bool hasRowOfRecord(const MDArray* annex, const QByteArray& recordKey);

    // Asked for deletion: the comment of the question, checked again at the answer.
    QString pendingCommentKey_;

    Ui_LogBookTab* ui = nullptr;
    bool initialised_ = false;

    QWidget* searchWidget = nullptr;
    QToolButton* upSearchButton = nullptr;
    QToolButton* downSearchButton = nullptr;
    QToolButton* closeSearchButton = nullptr;
    QLineEdit* searchEdit = nullptr;
    QSplitter* splitter = nullptr;
    QTableView* recordsTable = nullptr;
    QTabWidget* additionalTab = nullptr;
    QWidget* commentsTab = nullptr;
    QWidget* filesTab = nullptr;
    QToolButton* createCommentButton = nullptr;
    QToolButton* deleteCommentButton = nullptr;
    QToolButton* readedCommentButton = nullptr;
    QListWidget* commentsList = nullptr;
    QAction* readAllAction = nullptr;
    QToolButton* createFileButton = nullptr;
    QToolButton* deleteFileButton = nullptr;
    QToolButton* saveFileButton = nullptr;
    QTableWidget* filesTable = nullptr;

    OrvTableTool* tableTool_ = nullptr;
    AbstractKelCellConversion* colorCell = nullptr;
    AbstractKelCellConversion* strikeOutCell = nullptr;
    AbstractKelCellConversion* dateTimeCell = nullptr;
    AbstractKelCellConversion* workerCell = nullptr;
    AbstractKelCellConversion* statusCell = nullptr;
    AbstractKelCellConversion* signCell = nullptr;
    AbstractKelCellConversion* commentCell = nullptr;
    AbstractKelCellConversion* fileCell = nullptr;
    AbstractKelCellConversion* directionCell = nullptr;
    AbstractKelCellConversion* firstMarkerCell = nullptr;
    AbstractKelCellConversion* secondMarkerCell = nullptr;
    AbstractKelCellConversion* timeExecutionCell = nullptr;

    COrvCliMod* module = nullptr;
    LocationInfo* location = nullptr;
    MessageListDelegate* commentsPainter = nullptr;

private:
    int hitPosition(const QModelIndexList& hits) const;

    // The hits of the last search, until the table changes: stepping through
    // hits does not render every record's text again.
    QString hitsText_;
    QModelIndexList hits_;
    bool hitsValid_ = false;
    const QAbstractItemModel* watched_ = nullptr;

    // The last keys listed, so that the comments and the files of one load share them.
    struct KeyList {
        const MDArray* array = nullptr;
        uint64_t stamp = 0;
        QByteArray json;
    };
    mutable KeyList keyList_;
};
