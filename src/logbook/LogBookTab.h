// The abstract tab of the log-book module: search bar, records table, and
// side pages for the comments and files of the selected record.
#pragma once

#include <kel.h>

#include <QModelIndexList>
#include <QWidget>

class AbstractKelCellConversion;
class COrvCliMod;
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

public slots:
    void switchVisibleSearch();
    void search(const QString& text);
    void searchUp();
    void searchDown();
    void searchNext();

protected:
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
};
