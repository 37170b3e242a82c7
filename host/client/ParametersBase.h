// The base template parameters: the parameters whose values the template
// filler works out itself (shift interval, shift workers, worker names,
// department, organisation, equipment, base voltage). A template refers to them
// like to any other parameter, so they live as rows of the parameter tables.
#pragma once

#include <kel.h>

#include <QByteArray>
#include <QString>
#include <QVector>

class COrvCliMod;
class QTextCodec;

class ParametersBase {
public:
    struct BaseParameter {
        const char* name;     // the parameter's "name" attribute
        const char* locName;  // shown name (UTF-8)
    };

    explicit ParametersBase(COrvCliMod* module);

    // Completes the two parameter tables with the base category, its equipment
    // sub-category and every base parameter that none of the rows names yet
    // (compared by the name of the row's first parameter, in any case). With
    // forSave the added rows carry the insert flag and written marks, ready for
    // a change request; otherwise they are plain local rows. False, and nothing
    // added, unless both tables have an array with fields.
    bool createBaseParameters(CModelTable* categories, CModelTable* parameters, bool forSave);
    // Fills the table with the equipment parameters, each under categoryKey
    // (NULL when empty); a table without array or fields gets the fields of
    // "TemplateParams". Returns the number of rows added, -1 without table.
    int createBaseEquipmentsParameter(CModelTable* table, const QByteArray& categoryKey);

    // Rows the last createBaseParameters added (categories and parameters).
    int addedRows() const { return added_; }

    static const QVector<BaseParameter>& baseParameters();
    static const QVector<BaseParameter>& equipmentParameters();
    // Names of the base categories as shown (UTF-8).
    static QString baseCategoryName();
    static QString equipmentCategoryName();
    // The html of a parameter anchor, in the codec's code page (UTF-8 without codec).
    static QByteArray parameterHtml(const BaseParameter& p, QTextCodec* codec);
    // The lower-case name of the first parameter of a row's html; empty when none.
    static QByteArray firstParameterName(const MDRData* row);

private:
    QByteArray encode(const QString& text) const;
    QString decode(const QByteArray& bytes) const;
    MDRData* findCategory(MDArray* categories, const QByteArray& parentKey, const QString& name) const;
    MDRData* addCategory(MDArray* categories, const QByteArray& parentKey, const QString& name, bool forSave);
    MDRData* addParameter(MDArray* parameters, const QByteArray& categoryKey, const BaseParameter& p,
                          bool forSave);

    COrvCliMod* module_ = nullptr;
    int added_ = 0;
};
