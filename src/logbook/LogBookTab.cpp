/*
 * Builds the widgets of a logbook tab and gives it text search and the basic handling of change
 * notes. setupUi creates the widget tree, and the constructor copies its pointers into members,
 * sets the starting state and connects the search controls. Search runs through matcheIndexes,
 * whose cached hits serve the jump to the first match and the steps up and down. recordByKeyLink
 * and changeRecord are the shared tools with which notes are found and written into the in-memory
 * tables.
 */
#include "LogBookTab.h"

#include "MessageListDelegate.h"

#include <EventNciParse.h>
#include <OrvTableTool.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpacerItem>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The object name is what findChild and style sheets address the button by. An empty tip leaves
// the button without a tooltip.
QToolButton* toolButton(QWidget* parent, const char* name, const char* icon, const QString& tip = QString())
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QStringLiteral("..."));
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

}  // namespace

// The widgets are created under tab or one of its descendants, so Qt's parent chain frees them;
// this struct only keeps pointers for access.
void Ui_LogBookTab::setupUi(QWidget* tab)
{
    verticalLayout_4 = new QVBoxLayout(tab);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setSpacing(4);
    verticalLayout_4->setContentsMargins(2, 4, 2, 4);

    searchWidget = new QWidget(tab);
    searchWidget->setObjectName(QStringLiteral("searchWidget"));
    horizontalLayout_3 = new QHBoxLayout(searchWidget);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(4);
    horizontalLayout_3->setContentsMargins(2, 4, 2, 4);
    upSearchButton = toolButton(searchWidget, "upSearchButton", ":/icons/up-arrow.png");
    downSearchButton = toolButton(searchWidget, "downSearchButton", ":/icons/down-arrow.png");
    searchEdit = new QLineEdit(searchWidget);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setMinimumHeight(25);
    searchEdit->setPlaceholderText(QObject::tr("Поиск..."));
    searchEdit->addAction(QIcon(QStringLiteral(":/icons/search.png")), QLineEdit::LeadingPosition);
    searchEdit->setClearButtonEnabled(true);
    closeSearchButton = toolButton(searchWidget, "closeSearchButton", ":/icons/close.png");
    horizontalLayout_3->addWidget(upSearchButton);
    horizontalLayout_3->addWidget(downSearchButton);
    horizontalLayout_3->addWidget(searchEdit);
    horizontalLayout_3->addWidget(closeSearchButton);
    verticalLayout_4->addWidget(searchWidget);

    splitter = new QSplitter(Qt::Horizontal, tab);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setHandleWidth(6);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    recordsTable = new QTableView(splitter);
    recordsTable->setObjectName(QStringLiteral("recordsTable"));
    additionalTab = new QTabWidget(splitter);
    additionalTab->setObjectName(QStringLiteral("additionalTab"));
    // A QSplitter takes in children as they are created; the addWidget calls fix the order, table
    // first and tabs second, on which the stretch indexes below rely.
    splitter->addWidget(recordsTable);
    splitter->addWidget(additionalTab);
    splitter->setStretchFactor(0, 5);
    splitter->setStretchFactor(1, 1);
    verticalLayout_4->addWidget(splitter);

    commentsTab = new QWidget(additionalTab);
    commentsTab->setObjectName(QStringLiteral("commentsTab"));
    verticalLayout_2 = new QVBoxLayout(commentsTab);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(2);
    verticalLayout_2->setContentsMargins(2, 4, 2, 4);
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    createCommentButton = toolButton(commentsTab, "createCommentButton", ":/icons/add.png", QObject::tr("Добавить комментарий"));
    deleteCommentButton = toolButton(commentsTab, "deleteCommentButton", ":/icons/delete.png", QObject::tr("Удалить комментарий"));
    readedCommentButton = toolButton(commentsTab, "readedCommentButton", ":/icons/readed.png", QObject::tr("Отметить как прочитанный"));
    // Splits the button in two: a click acts on the current comment, while the arrow opens the
    // menu that the constructor attaches.
    readedCommentButton->setPopupMode(QToolButton::MenuButtonPopup);
    horizontalLayout->addWidget(createCommentButton);
    horizontalLayout->addWidget(deleteCommentButton);
    // The expanding spacer takes the free width and pushes the read button to the right edge.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout->addWidget(readedCommentButton);
    verticalLayout_2->addLayout(horizontalLayout);
    commentsList = new QListWidget(commentsTab);
    commentsList->setObjectName(QStringLiteral("commentsList"));
    commentsList->setAlternatingRowColors(true);
    commentsList->setWordWrap(true);
    commentsList->setResizeMode(QListView::Adjust);
    verticalLayout_2->addWidget(commentsList);
    additionalTab->addTab(commentsTab, QIcon(QStringLiteral(":/icons/comment.png")), QObject::tr("Комментарии"));

    filesTab = new QWidget(additionalTab);
    filesTab->setObjectName(QStringLiteral("filesTab"));
    verticalLayout_3 = new QVBoxLayout(filesTab);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(2);
    verticalLayout_3->setContentsMargins(2, 4, 2, 4);
    horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    createFileButton = toolButton(filesTab, "createFileButton", ":/icons/add.png", QObject::tr("Добавить файл..."));
    deleteFileButton = toolButton(filesTab, "deleteFileButton", ":/icons/delete.png", QObject::tr("Удалить файл"));
    saveFileButton = toolButton(filesTab, "saveFileButton", ":/icons/save.png", QObject::tr("Сохранить файл..."));
    horizontalLayout_2->addWidget(createFileButton);
    horizontalLayout_2->addWidget(deleteFileButton);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_2->addWidget(saveFileButton);
    verticalLayout_3->addLayout(horizontalLayout_2);
    filesTable = new QTableWidget(filesTab);
    filesTable->setObjectName(QStringLiteral("filesTable"));
    verticalLayout_3->addWidget(filesTable);
    additionalTab->addTab(filesTab, QIcon(QStringLiteral(":/icons/affix.png")), QObject::tr("Файлы"));
    additionalTab->setCurrentIndex(0);
    // Both page labels stay in sight: a hidden "Файлы" behind scroll arrows is easily missed.
    additionalTab->setMinimumWidth(additionalTab->tabBar()->sizeHint().width() + 8);
}

LogBookTab::LogBookTab(QWidget* parent) : QWidget(parent), ui(new Ui_LogBookTab)
{
    ui->setupUi(this);
    // These copies let the other methods use the widgets without going through ui. A widget added
    // to setupUi needs a line here too if it is to be reached in that way.
    searchWidget = ui->searchWidget;
    upSearchButton = ui->upSearchButton;
    downSearchButton = ui->downSearchButton;
    closeSearchButton = ui->closeSearchButton;
    searchEdit = ui->searchEdit;
    splitter = ui->splitter;
    recordsTable = ui->recordsTable;
    additionalTab = ui->additionalTab;
    commentsTab = ui->commentsTab;
    filesTab = ui->filesTab;
    createCommentButton = ui->createCommentButton;
    deleteCommentButton = ui->deleteCommentButton;
    readedCommentButton = ui->readedCommentButton;
    commentsList = ui->commentsList;
    createFileButton = ui->createFileButton;
    deleteFileButton = ui->deleteFileButton;
    saveFileButton = ui->saveFileButton;
    filesTable = ui->filesTable;

    searchWidget->hide();
    // These buttons wait until there is something to act on; search() and the step methods switch
    // the two arrows. closeSearchButton is left out so that the panel can be closed at once.
    for (QToolButton* b : {createCommentButton, deleteCommentButton, readedCommentButton, createFileButton,
                           deleteFileButton, saveFileButton, upSearchButton, downSearchButton})
        b->setEnabled(false);

    commentsPainter = new MessageListDelegate(this);
    // setItemDelegate does not take ownership, so the delegate is kept and freed through its
    // parent, this tab.
    commentsList->setItemDelegate(commentsPainter);
    auto* menu = new QMenu(readedCommentButton);
    readAllAction = menu->addAction(tr("Отметить все как прочитанные"));
    readAllAction->setObjectName(QStringLiteral("readAllAction"));
    // setMenu does not take ownership either; the button given as the menu's parent frees it.
    readedCommentButton->setMenu(menu);

    // close() hides the panel without destroying it, as WA_DeleteOnClose is not set, so
    // switchVisibleSearch can show it again.
    connect(closeSearchButton, &QToolButton::clicked, searchWidget, &QWidget::close);
    connect(upSearchButton, &QToolButton::clicked, this, &LogBookTab::searchUp);
    connect(downSearchButton, &QToolButton::clicked, this, &LogBookTab::searchDown);
    // textChanged also fires when the text is cleared by code, which is how switchVisibleSearch
    // resets the search.
    connect(searchEdit, &QLineEdit::textChanged, this, &LogBookTab::search);
    connect(searchEdit, &QLineEdit::returnPressed, this, &LogBookTab::searchNext);
}

// Frees the pointer holder; the widgets themselves go with the widget tree.
LogBookTab::~LogBookTab() { delete ui; }

// ---------------------------------------------------------------- search

void LogBookTab::switchVisibleSearch()
{
    if (searchWidget->isVisible()) {
        searchWidget->hide();
        // Clearing the field runs search() with an empty text, which disables both arrows and
        // restores the normal text colour.
        searchEdit->clear();
    } else {
        searchWidget->show();
        searchEdit->setFocus();
    }
}

// Returns the proxy rows whose html cell contains the text, ignoring case. Rows hidden by a filter
// are not in the proxy and so are not found, and the hits follow the order on screen. Without a
// table tool or an html column the list is empty.
QModelIndexList LogBookTab::matcheIndexes(const QString& text)
{
    if (!tableTool_)
        return QModelIndexList();
    const int column = tableTool_->model()->fieldColumn(QStringLiteral("html"));
    if (column < 0)
        return QModelIndexList();
    QAbstractItemModel* proxy = tableTool_->proxy();
    // The signals are connected once per proxy, on the first search that meets it; without this
    // test each search would add another set of connections.
    if (watched_ != proxy) {
        watched_ = proxy;
        // The hits are plain model indexes, which Qt does not keep up to date, so they must be
        // dropped when rows or cell data change.
        auto drop = [this] { hitsValid_ = false; };
        connect(proxy, &QAbstractItemModel::modelReset, this, drop);
        connect(proxy, &QAbstractItemModel::layoutChanged, this, drop);
        connect(proxy, &QAbstractItemModel::rowsInserted, this, drop);
        connect(proxy, &QAbstractItemModel::rowsRemoved, this, drop);
        connect(proxy, &QAbstractItemModel::dataChanged, this, drop);
        hitsValid_ = false;
    }
    // The steps up and down ask for the same text again and are answered from here without another
    // pass over the rows.
    if (hitsValid_ && hitsText_ == text)
        return hits_;
    QModelIndexList hits;
    const int rows = proxy->rowCount();
    for (int r = 0; r < rows; ++r) {
        const QModelIndex idx = proxy->index(r, column);
        // The cell's display text is searched, so a match depends on what the model returns for
        // DisplayRole.
        if (idx.data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive))
            hits << idx;
    }
    hitsText_ = text;
    hits_ = hits;
    hitsValid_ = true;
    return hits;
}

void LogBookTab::setCurrentIndex(const QModelIndex& index)
{
    recordsTable->setCurrentIndex(index);
    recordsTable->scrollTo(index);
}

// Runs at each change of the text. Both arrows go off first, and then the first hit becomes
// current. The up arrow stays off, since nothing lies above the first hit.
void LogBookTab::search(const QString& text)
{
    upSearchButton->setEnabled(false);
    downSearchButton->setEnabled(false);
    // A fresh copy of the tab's palette drops the red left by an earlier search without hits.
    QPalette pal = palette();
    if (text.isEmpty()) {
        searchEdit->setPalette(pal);
        return;
    }
    const QModelIndexList hits = matcheIndexes(text);
    if (hits.isEmpty()) {
        pal.setColor(QPalette::Text, QColor(QStringLiteral("#DC143C")));
    } else {
        setCurrentIndex(hits.first());
        // A single hit leaves the down arrow off; with two or more there is one to step to.
        downSearchButton->setEnabled(hits.size() >= 2);
    }
    searchEdit->setPalette(pal);
}

// Indexes compare by row, column and model, so a current cell outside the html column is no hit
// even in a matching row. The result is then -1.
int LogBookTab::hitPosition(const QModelIndexList& hits) const
{
    const QModelIndex current = recordsTable->currentIndex();
    for (int i = 0; i < hits.size(); ++i)
        if (hits.at(i) == current)
            return i;
    return -1;
}

void LogBookTab::searchDown()
{
    // Set before the step, since after a move down there is normally a hit above to return to.
    upSearchButton->setEnabled(true);
    const QModelIndexList hits = matcheIndexes(searchEdit->text());
    const int pos = hitPosition(hits);
    // A current index that is no hit counts as before the first one.
    const int next = pos + 1;
    if (next < hits.size()) {
        setCurrentIndex(hits.at(next));
        // With three hits and the first one current, next is 1 and the arrow stays on; the
        // following step reaches 2, the last position, and turns it off.
        downSearchButton->setEnabled(next < hits.size() - 1);
    } else {
        downSearchButton->setEnabled(false);
    }
}

// The mirror of searchDown, with the up arrow going off once the first hit is reached.
void LogBookTab::searchUp()
{
    downSearchButton->setEnabled(true);
    const QModelIndexList hits = matcheIndexes(searchEdit->text());
    const int pos = hitPosition(hits);
    if (pos >= 1)
        setCurrentIndex(hits.at(pos - 1));
    // The test uses the position before the move. From position 2 the step lands on 1 and the
    // arrow stays on; from 1 it lands on 0 and the arrow goes off. At 0 or -1 nothing moves and it
    // goes off as well.
    if (pos < 2)
        upSearchButton->setEnabled(false);
}

// Enter steps down while it can. At the last hit the down arrow is off and the up arrow on, so
// search() starts over and jumps to the first hit. With both off, as after a search with one hit
// or none, Enter does nothing.
void LogBookTab::searchNext()
{
    if (downSearchButton->isEnabled())
        searchDown();
    else if (upSearchButton->isEnabled())
        search(searchEdit->text());
}

// ---------------------------------------------------------------- notifications

MDRData* LogBookTab::recordByKeyLink(CModelTable* table, const char* keyLink) const
{
    // A null or empty key finds nothing, so callers may pass on a field value that turned out to
    // be empty.
    if (!table || !table->array || !keyLink || !*keyLink)
        return nullptr;
    const MDArray* a = table->array;
    // An array with no key at all ends here; the walk below serves arrays whose keys are on other
    // fields.
    if (MDAKeyCount(a) < 1)
        return nullptr;
    // A key on KeyLink answers by a seek (the first such row in its order is
    // the only one, keys being unique); without one the rows are walked.
    for (int k = 0; k < MDAKeyCount(a); ++k)
        if (MDAKeySpec(a, k) == "KeyLink")
            return MDARecSeekV(a, k, keyLink, 0);
    const MDRField* key = MDRFldByName(a, "KeyLink");
    if (!key)
        return nullptr;
    // Compared as bytes, so upper and lower case differ in the walk.
    const QByteArray wanted(keyLink);
    for (int i = 0; i < MDARecCount(a); ++i) {
        MDRData* row = MDARec(a, 0, i);
        if (row && !MDRIsNull(key, row) && MDRGetTextLen(key, row) >= 1 && MDRGetBytes(key, row) == wanted)
            return row;
    }
    return nullptr;
}

// Writes a note's values into a row and posts it, returning the posted row or null. The row must
// be ready for writing: callers pass a fresh one from MDARecNew or call MDARecEdit on an existing
// one first.
MDRData* LogBookTab::changeRecord(CMDArray* array, MDRData* row, TEventNciParse* note)
{
    // The null test on row lets callers hand in the result of MDARecNew directly.
    if (!array || !row || !note)
        return nullptr;
    // Check ownership before touching the row.
    if (MDARecArr(row) != array)
        return nullptr;
    for (int i = 0; i < note->recType.FldCount(); ++i) {
        const MDRField* f = MDRFldByNum(&note->recType, i);
        // Fields that fail this test keep the value they have in the row, so a note can carry just
        // part of a record.
        if (!MDRIsUser(f, &note->rec))
            continue;
        // A NULL in the note clears the field. If a note carries status 1 and a NULL
        // executionTime, the status is written, the time is cleared and an html field that the
        // note does not carry stays as it was.
        if (MDRIsNull(f, &note->rec)) {
            MDRSetNull(f, row);
            continue;
        }
        MDRVar v;
        if (MDRGetVal(f, &note->rec, &v))
            MDRSetVal(f, row, &v);
    }
    // Posted once, after the last field. The outcome is also left on the array as 0 or -1, where
    // the overload below picks it up.
    MDRData* posted = MDARecPost(array, row);
    array->SetLastResult(posted ? 0 : -1);
    return posted;
}

// Does the same for a model table and copies the array's last result into the table, so that code
// holding just the table can see how the post went.
MDRData* LogBookTab::changeRecord(CModelTable* table, MDRData* row, TEventNciParse* note)
{
    if (!table)
        return nullptr;
    MDRData* posted = changeRecord(table->array, row, note);
    if (table->array)
        table->result = table->array->LastResult();
    return posted;
}
