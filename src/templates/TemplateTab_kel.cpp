// The tab's copies of the server's template tables.
#include "TemplateTab.h"

void TemplateTab::copyServerTable(CModelTable* own, const CModelTable* source)
{
    if (!source || !source->array) {
        MDAClearAll(own->array);
        own->result = -3;
        return;
    }
    own->result = MDACopy(own->array, source->array, 1);
    MDAUnpackForWrite(own->array);
    // Every walk of the copy goes in insertion order, and new rows come last.
    own->result = MDAKeyAdd(own->array, "", MDA_KEY_ASC);
    while (MDAKeyCount(own->array) > 1 && MDAKeyDel(own->array, 0) >= 0) {
    }
}

void TemplateTab::setCatsTemplateTable(CModelTable* table) { copyServerTable(&catsTemplate, table); }

void TemplateTab::setTemplatesTable(CModelTable* table) { copyServerTable(&templates, table); }
