// The converter module: turns the previous generation's template parameters,
// categories and templates into the log book's, once, and reports what it did.
#pragma once

#include <OrvCliMod.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <string>

class LoaderIndicator;
class QCheckBox;
class QMainWindow;
class QPushButton;
class QSplitter;
class QTextCharFormat;
class QTextEdit;
class QVBoxLayout;
class QWidget;

class Ui_COrvConverter {
public:
    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* layoutWidget = nullptr;
    QVBoxLayout* leftLayout = nullptr;
    QPushButton* convertButton = nullptr;
    QCheckBox* convertParamsCheck = nullptr;
    QCheckBox* convertTemplatesCheck = nullptr;
    QPushButton* saveButton = nullptr;
    QTextEdit* infoEdit = nullptr;
    QTextEdit* htmlEdit = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

class COrvConverter : public COrvCliMod {
    Q_OBJECT
public:
    // The seven tables, in the order they are declared and reported.
    enum Table {
        OperLogCategories,
        OperLogTemplates,
        OperLogTemplateParams,
        LogbookCatsTemplate,
        LogbookTemplates,
        TemplateParamCategories,
        TemplateParams,
        TableCount
    };

    explicit COrvConverter(COrvCliApp* app);
    ~COrvConverter() override;

    bool ModuleStart() override;
    void ModuleStop() override;
    int MessageOn() override;
    int MessageData(KELCliParam* message) override;
    void AppIdleEvent() override;
    // The host's Save and Cancel act on a finished, unsaved conversion.
    void ModDataEditPost() override;
    void ModDataEditCancel() override;

    void setModuleName(const QString& name);

    // ---- start
    // False when a table did not load.
    bool uploadSqlTables();
    bool isAlreadyConverted();
    // The rule of isAlreadyConverted over the given new tables (rows flagged for
    // insertion are not on the server and do not count), the old ones as loaded:
    // the converter's own parameter category exists, or 90 % of the named old
    // categories and templates are found by name. byCategory false leaves the
    // category out (a save whose own parameter block has just written it).
    bool alreadyConvertedBy(const MDArray* paramCategories, const MDArray* categories, const MDArray* templates,
                            bool byCategory = true) const;
    void createBaseParameters();

    // ---- run and save
    void convert();
    void sendToServer();
    void copyEdited(CModelTable* table, CModelTable* request);

    // ---- report
    void addGoodMessage(const QString& text);
    void addErrorInfo(const QString& text);
    void addWarningInfo(const QString& text);

    // ---- parameters
    void processParameters();
    void createParamCategory();
    void convertText(MDRData* row);
    void convertEnum(MDRData* row);
    void convertDateTime(MDRData* row);
    static QString toQtDateTimeLayout(const QString& name);
    void createParameter(const QString& key, const QString& name, const std::string& html);

    // ---- templates
    void processPublicTempaltes();
    void processOrgTypesTempaltes();
    void processDepartmentsTempaltes();
    void processChildCats(MDRData* oldParent, MDRData* newParent);
    void processTemplates(MDRData* oldCategory, MDRData* newCategory);
    // The template's html from an old text (no properties yet), recording tags without markup.
    QString convertTemplateText(const QString& oldText);
    QString toHtmlParameter(const QString& tag, bool inBrackets);
    MDRData* findBaseParam(const QString& name);
    static QString equipmentParameter(const QString& param);
    static QString organizationParameter(const QString& param);
    bool isExistOldParameter(const QString& name) const;
    static QString toResourcesIcon(const QString& name);

    // ---- state, for the tests
    Ui_COrvConverter* form() const { return ui; }
    CModelTable* table(Table t) { return &tables_[t]; }
    LoaderIndicator* loader() const { return loader_; }
    int processedTemplates() const { return processedTemplates_; }
    const QStringList& warnings() const { return warnings_; }
    const QStringList& errors() const { return errors_; }
    const QStringList& tooLong() const { return tooLong_; }

private:
    enum RootKind { PublicRoot, OrgTypeRoot, DepartmentRoot };
    bool hasLatinName(MDRData* row, const QString& nameLoc);
    static bool isRoot(const MDRData* row, RootKind kind);
    void processRoots(RootKind kind);
    // Keys of the old categories a run converts: the roots and what lies below them.
    QSet<QByteArray> convertibleCategories() const;
    MDRData* addCategory(MDRData* oldCategory, RootKind kind, const QByteArray& newParentKey);
    void prepareTemplateStep();
    void disableControls();
    void addLine(const QString& text, const QTextCharFormat& format);
    void addPlainLine(const QString& text);
    void addColoredLine(const QString& text, Qt::GlobalColor color);
    enum class SaveCheck { Free, Converted, Unread };
    // Read inside a save's block, after the write lock: whether another
    // converter saved meanwhile (its parameter category, when this one writes
    // it, or the old names found among the server's categories and templates).
    SaveCheck convertedMeanwhile(bool byOwnCategory);
    bool sendBlock(Table first, Table second, const QString& done, const QString& failed, bool* sent,
                   bool byOwnCategory);
    void reportAlreadyConverted();

    QString decode(const QByteArray& bytes) const;
    QByteArray encode(const QString& text) const;
    // Writes a text (NULL when null) and marks it; a value wider than its field
    // is noted in tooLong, which keeps the save disabled.
    void writeText(Table table, MDRData* row, const char* field, const QByteArray& value, bool null = false);

    Ui_COrvConverter* ui = nullptr;
    CModelTable tables_[TableCount];
    int processedTemplates_ = 0;
    QStringList warnings_;
    QStringList errors_;
    LoaderIndicator* loader_ = nullptr;

    QStringList tooLong_;
    bool converted_ = false;
    bool savedElsewhere_ = false;  // a save found the templates converted by another converter
    // Built once per template step: the old categories by parent, the old
    // templates by category, the base parameters by name, and the new
    // categories' depths (categories are sent parents first).
    QHash<QByteArray, QVector<MDRData*>> childCategories_;
    QHash<QByteArray, QVector<MDRData*>> categoryTemplates_;
    QHash<QString, MDRData*> baseParams_;
    QHash<QString, QString> paramHtml_;  // tag name -> decoded markup, null for none
    QSet<QByteArray> visitedCategories_;
    QHash<QByteArray, int> newCategoryDepth_;
};
