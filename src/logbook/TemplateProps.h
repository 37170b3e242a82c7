// Template properties of records, read from their html once per change.
#pragma once

#include <kel.h>

#include <QHash>

#include <string>

struct TemplateProps {
    bool hasHtml = false;
    bool openWshift = false;
    bool closeWshift = false;
    bool timeExec = false;
    bool hasFirstMark = false;
    bool hasSecondMark = false;
    bool hasCommand = false;
    std::string firstMark;
    std::string secondMark;
    std::string command;
};

class TemplatePropsCache {
public:
    // The properties of the record's html; parsed again only when the html changed.
    const TemplateProps& of(const MDArray* array, const MDRData* record);
    void clear() { cache_.clear(); }
    static TemplateProps parse(const QByteArray& html);

private:
    struct Entry {
        QByteArray html;
        TemplateProps props;
    };
    QHash<const MDRData*, Entry> cache_;
    TemplateProps none_;
};
