/*
 * Runs small calculation scripts that may read the server's model tables and hands back the value
 * left in Result. Text goes through a lexer and a one-pass parser into a tree whose variables are
 * already numbered slots, and Runner then walks that tree over one vector of values. Row counts
 * and seek positions stay uncounted in a value's pending part, so a COUNT query runs just when a
 * number is really needed. The script is parsed afresh for a check and for a run, and nothing of
 * it is kept between calls.
 */
#include "OrvCalc.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

#include <cmath>
#include <vector>

namespace orv {

// Leaves pending unset, so the number counts as final. The row count and seek builtins start from
// number(0) and attach a pending part afterwards.
CalcValue CalcValue::number(double v)
{
    CalcValue c;
    c.type = Double;
    c.d = v;
    return c;
}

CalcValue CalcValue::text(const QString& v)
{
    CalcValue c;
    c.type = Text;
    c.s = v;
    return c;
}

namespace {

// Bounds the parser's recursion. A block, an expression and a primary take one level apiece, so a
// pair of parentheses costs two: directly in the function's body 30 nested pairs reach level 63
// and parse, while 31 would need 65 and fail.
constexpr int kMaxDepth = 64;

// ---------------------------------------------------------------- tokens

struct Token {
    // For String, text holds the content without quotes and with escapes resolved. The number
    // field has meaning for Number tokens alone, as next() does not clear it for the others.
    enum Kind { End, Ident, Number, String, Punct };
    Kind kind = End;
    QString text;
    double number = 0;
    int line = 1;
    int col = 1;
};

// Splits the source into tokens on demand, one per next() call, and keeps the line and column for
// error messages.
class Lexer {
public:
    explicit Lexer(const QString& src) : s_(src) {}

    // Returns false just on a lexical error, with the message in error. The end of the source is a
    // successful End token, and asking again yields End again.
    bool next(Token* t, QString* error)
    {
        // Skipping comes first so that the recorded line and column are those of the token itself
        // and not of the blanks before it.
        skip();
        t->line = line_;
        t->col = col_;
        t->text.clear();
        if (i_ >= s_.size()) {
            t->kind = Token::End;
            return true;
        }
        const QChar c = s_[i_];
        if (c.isLetter() || c == QLatin1Char('_')) {
            t->kind = Token::Ident;
            while (i_ < s_.size() && (s_[i_].isLetterOrNumber() || s_[i_] == QLatin1Char('_')))
                t->text += take();
            return true;
        }
        // A number may start with a dot if a digit follows, as in .5. There is no sign here and no
        // minus among the punctuation, so a script cannot write a negative literal; a minus is
        // accepted in an exponent alone.
        if (c.isDigit() || (c == QLatin1Char('.') && i_ + 1 < s_.size() && s_[i_ + 1].isDigit()))
            return number(t, error);
        if (c == QLatin1Char('"'))
            return string(t, error);
        // Two-character operators are tried before the single characters below. Otherwise "<="
        // would come out as "<" and "=", and the parser would never see the comparison.
        static const char* const twos[] = {"==", "!=", "<=", ">="};
        for (const char* two : twos) {
            if (s_.midRef(i_, 2) == QLatin1String(two)) {
                t->kind = Token::Punct;
                t->text = take();
                t->text += take();
                return true;
            }
        }
        if (QStringLiteral("(){}[],;=<>").contains(c)) {
            t->kind = Token::Punct;
            t->text = take();
            return true;
        }
        *error = where(t->line, t->col) + QStringLiteral("unexpected character \"%1\"").arg(c);
        return false;
    }

    static QString where(int line, int col) { return QStringLiteral("line %1, column %2: ").arg(line).arg(col); }

private:
    // The one place that moves i_ forward, which keeps line_ and col_ in step with it. The caller
    // must know that a character is left.
    QChar take()
    {
        const QChar c = s_[i_++];
        if (c == QLatin1Char('\n')) {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        return c;
    }

    void skip()
    {
        while (i_ < s_.size()) {
            if (s_[i_].isSpace()) {
                take();
            } else if (s_.midRef(i_, 2) == QLatin1String("//")) {
                // Stops at the newline without taking it; the next round takes it as a space, and
                // take() counts the line.
                while (i_ < s_.size() && s_[i_] != QLatin1Char('\n'))
                    take();
            } else {
                return;
            }
        }
    }

    // Collects the literal's text first and converts it at the end. Digits, a fraction and an
    // exponent are each optional at this level, since next() has already seen a digit or a dot
    // with a digit after it.
    bool number(Token* t, QString* error)
    {
        t->kind = Token::Number;
        auto digits = [&] {
            while (i_ < s_.size() && s_[i_].isDigit())
                t->text += take();
        };
        digits();
        if (i_ < s_.size() && s_[i_] == QLatin1Char('.')) {
            t->text += take();
            digits();
        }
        if (i_ < s_.size() && (s_[i_] == QLatin1Char('e') || s_[i_] == QLatin1Char('E'))) {
            t->text += take();
            if (i_ < s_.size() && (s_[i_] == QLatin1Char('+') || s_[i_] == QLatin1Char('-')))
                t->text += take();
            // The length before the exponent's digits shows whether any followed: "1e" and "1e+"
            // leave it unchanged and are refused.
            const int before = t->text.size();
            digits();
            if (t->text.size() == before) {
                *error = where(t->line, t->col) + QStringLiteral("bad number \"%1\"").arg(t->text);
                return false;
            }
        }
        // Without this, "12ab" would split into the number 12 and the name ab, and the error would
        // turn up later and in a less obvious place.
        if (i_ < s_.size() && (s_[i_].isLetter() || s_[i_] == QLatin1Char('_'))) {
            *error = where(t->line, t->col) + QStringLiteral("bad number \"%1%2\"").arg(t->text, QString(s_[i_]));
            return false;
        }
        bool ok = false;
        t->number = t->text.toDouble(&ok);
        // A literal too large for a double, such as 1e999, is refused here, so number tokens carry
        // finite values.
        if (!ok || !std::isfinite(t->number)) {
            *error = where(t->line, t->col) + QStringLiteral("bad number \"%1\"").arg(t->text);
            return false;
        }
        return true;
    }

    // Reads up to the closing quote. A raw newline or the end of the source breaks out to the
    // error below, which points at the opening quote, where the mistake is easier to find.
    bool string(Token* t, QString* error)
    {
        t->kind = Token::String;
        take();  // the opening quote
        while (i_ < s_.size()) {
            const QChar c = take();
            if (c == QLatin1Char('"'))
                return true;
            if (c == QLatin1Char('\n'))
                break;
            if (c == QLatin1Char('\\')) {
                if (i_ >= s_.size())
                    break;
                const QChar e = take();
                // The quote and the backslash are the two escapes there are; anything else after a
                // backslash is an error and not passed through.
                if (e == QLatin1Char('"') || e == QLatin1Char('\\')) {
                    t->text += e;
                } else {
                    *error = where(line_, col_ - 2) + QStringLiteral("unknown escape \"\\%1\"").arg(e);
                    return false;
                }
                continue;
            }
            t->text += c;
        }
        *error = where(t->line, t->col) + QStringLiteral("unterminated text");
        return false;
    }

    QString s_;
    int i_ = 0;
    int line_ = 1;
    int col_ = 1;
};

// ---------------------------------------------------------------- syntax tree

enum Builtin { ModelTableByName, TblRecSeek, TblRecCount, TblRec, RecFldGet, TypeOf };

// The name as scripts write it and the exact number of arguments, which the parser checks so that
// Runner::call can index args without looking at their count.
struct BuiltinDef {
    const char* name;
    int arity;
};
// The order must match enum Builtin: the parser stores an entry's index in Expr::fn, and
// Runner::call switches on that number as a Builtin. A new function needs its place in both.
const BuiltinDef kBuiltins[] = {{"_ModelTableByName", 1}, {"CTblRecSeek", 3}, {"CTblRecCount", 1},
                                {"CTblRec", 3},           {"CRecFldGet", 2},  {"type", 1}};

struct Constant {
    const char* name;
    double value;
};
// Names for the results of type(), as in type(x) == var_Nil. The parser replaces them with plain
// numbers, so they take no variable slot.
const Constant kConstants[] = {{"var_Nil", CalcValue::None}, {"var_Dbl", CalcValue::Double},
                               {"var_Str", CalcValue::Text}, {"var_Arr", CalcValue::List}};

// The parser's ops and codes arrays pair these with their spelling, and both compare() and
// comparePending() switch on them.
enum CmpOp { Eq, Ne, Lt, Le, Gt, Ge };

// A node uses the fields its kind needs: num for Num, str for Str, slot for Var, fn for Call and
// op for Cmp. The kids are a call's arguments, a list's items, the two sides of a comparison, or
// for Index the list first and the position second.
struct Expr {
    enum Kind { Num, Str, Var, Call, ListLit, Index, Cmp };
    Kind kind = Num;
    double num = 0;
    QString str;
    int slot = -1;
    int fn = -1;
    int op = -1;
    std::vector<std::unique_ptr<Expr>> kids;
    int line = 0;
    int col = 0;
};

// Assign uses slot and expr, If uses expr as its condition together with body, and Exit needs none
// of them. A var declaration yields no statement; it merely adds names to the program.
struct Stmt {
    enum Kind { Assign, If, Exit };
    Kind kind = Exit;
    int slot = -1;
    std::unique_ptr<Expr> expr;
    std::vector<std::unique_ptr<Stmt>> body;
};

}  // namespace

// The parsed script. An index into names is the variable's slot at run time, so names must not be
// reordered once statements refer to them.
struct CalcProgram {
    QString name;
    // Slots below this number are parameters, which scripts may read but not assign.
    int params = 0;
    QStringList names;  // parameters, Result, then the declared variables
    int resultSlot = -1;
    std::vector<std::unique_ptr<Stmt>> body;
};

namespace {

// Recursive descent with one token of lookahead in tok_. Its methods return false after writing
// the message to error_, and callers pass the failure straight up, so the first error is the one
// reported. A method that succeeds leaves tok_ on the first token it did not use.
class Parser {
public:
    explicit Parser(const QString& src) : lex_(src) {}

    // Expects a program with no names yet, since the slot numbers are taken from the size of that
    // list.
    bool parse(CalcProgram* p, QString* error)
    {
        // Both pointers must be set before the first advance(): it hands error_ to the lexer, and
        // declare() writes through prog_.
        error_ = error;
        prog_ = p;
        if (!advance())
            return false;
        if (tok_.kind != Token::Ident || isReserved(tok_.text))
            return fail(QStringLiteral("the script must start with the function's name"));
        p->name = tok_.text;
        if (!advance() || !expect("("))
            return false;
        if (!isPunct(")")) {
            for (;;) {
                if (tok_.kind != Token::Ident || isReserved(tok_.text))
                    return fail(QStringLiteral("a parameter name expected"));
                if (!declare(tok_.text) || !advance())
                    return false;
                if (isPunct(")"))
                    break;
                if (!expect(","))
                    return false;
            }
        }
        if (!advance())
            return false;
        // The parameters are the sole names so far, so their count is also the next free slot.
        // With f(a, b), a and b get slots 0 and 1, Result gets 2, and the first declared variable
        // gets 3.
        p->params = p->names.size();
        p->resultSlot = p->names.size();
        p->names << QStringLiteral("Result");
        if (!block(&p->body))
            return false;
        if (tok_.kind != Token::End)
            return fail(QStringLiteral("nothing may follow the function's body"));
        return true;
    }

private:
    bool fail(const QString& what)
    {
        *error_ = Lexer::where(tok_.line, tok_.col) + what;
        return false;
    }
    bool advance() { return lex_.next(&tok_, error_); }
    bool isPunct(const char* p) const { return tok_.kind == Token::Punct && tok_.text == QLatin1String(p); }
    bool isWord(const char* w) const { return tok_.kind == Token::Ident && tok_.text == QLatin1String(w); }
    // Checks the current token and steps past it, so a call both demands the punctuation and
    // consumes it.
    bool expect(const char* p)
    {
        if (!isPunct(p))
            return fail(QStringLiteral("\"%1\" expected").arg(QLatin1String(p)));
        return advance();
    }
    static bool isReserved(const QString& w)
    {
        // Result is reserved, so it cannot be declared again. primary() refuses reserved words as
        // well, which makes Result a variable that a script can assign but not read.
        return w == QLatin1String("var") || w == QLatin1String("if") || w == QLatin1String("exit") ||
               w == QLatin1String("Result");
    }
    // There is one flat scope: a name declared inside an if block stays known after it and cannot
    // be declared twice. Names of functions and constants are refused too, so a name has one
    // meaning wherever it appears.
    bool declare(const QString& name)
    {
        if (prog_->names.contains(name) || builtin(name) >= 0 || constant(name, nullptr))
            return fail(QStringLiteral("\"%1\" is declared already").arg(name));
        prog_->names << name;
        return true;
    }
    static int builtin(const QString& name)
    {
        for (int i = 0; i < int(sizeof kBuiltins / sizeof kBuiltins[0]); ++i)
            if (name == QLatin1String(kBuiltins[i].name))
                return i;
        return -1;
    }
    static bool constant(const QString& name, double* value)
    {
        for (const Constant& c : kConstants) {
            if (name == QLatin1String(c.name)) {
                if (value)
                    *value = c.value;
                return true;
            }
        }
        return false;
    }

    // Holds one nesting level for as long as it is in scope. The destructor gives the level back
    // on each return path, so early failures need no bookkeeping.
    struct Depth {
        Parser* p;
        explicit Depth(Parser* parser) : p(parser) { ++p->depth_; }
        ~Depth() { --p->depth_; }
        // Besides testing the limit this writes the error message, so a caller needs only to
        // return false.
        bool ok() const { return p->depth_ <= kMaxDepth || p->fail(QStringLiteral("nested too deeply")); }
    };

    bool block(std::vector<std::unique_ptr<Stmt>>* body)
    {
        Depth d(this);
        if (!d.ok() || !expect("{"))
            return false;
        while (!isPunct("}")) {
            // Names the missing brace when the source ends inside a block, where statement() would
            // merely say that a statement was expected.
            if (tok_.kind == Token::End)
                return fail(QStringLiteral("\"}\" expected"));
            if (!statement(body))
                return false;
        }
        return advance();
    }

    // Parses one statement and appends it to body. A declaration returns early and appends
    // nothing; the variable then holds none until it is assigned.
    bool statement(std::vector<std::unique_ptr<Stmt>>* body)
    {
        if (isWord("var")) {
            if (!advance())
                return false;
            for (;;) {
                if (tok_.kind != Token::Ident || isReserved(tok_.text))
                    return fail(QStringLiteral("a variable name expected"));
                if (!declare(tok_.text) || !advance())
                    return false;
                if (isPunct(";"))
                    return advance();
                if (!expect(","))
                    return false;
            }
        }
        auto s = std::make_unique<Stmt>();
        if (isWord("exit")) {
            s->kind = Stmt::Exit;
            if (!advance() || !expect(";"))
                return false;
        } else if (isWord("if")) {
            s->kind = Stmt::If;
            if (!advance() || !expect("(") || !expression(&s->expr) || !expect(")") || !block(&s->body))
                return false;
        } else if (tok_.kind == Token::Ident) {
            s->kind = Stmt::Assign;
            // The name is looked up among those declared so far, so a variable must be declared
            // above its first use. Result is found here like any other name, because just var,
            // exit and if were taken by the branches before.
            s->slot = prog_->names.indexOf(tok_.text);
            if (s->slot < 0)
                return fail(QStringLiteral("unknown variable \"%1\"").arg(tok_.text));
            if (s->slot < prog_->params)
                return fail(QStringLiteral("the parameter \"%1\" cannot be assigned").arg(tok_.text));
            if (!advance() || !expect("=") || !expression(&s->expr) || !expect(";"))
                return false;
        } else {
            return fail(QStringLiteral("a statement expected"));
        }
        body->push_back(std::move(s));
        return true;
    }

    // One optional comparison between two postfix expressions. There is no chaining: in a < b < c
    // the second "<" is left over and fails where the caller expects its closing token; (a < b) <
    // c is accepted.
    bool expression(std::unique_ptr<Expr>* out)
    {
        Depth d(this);
        if (!d.ok() || !postfix(out))
            return false;
        static const char* const ops[] = {"==", "!=", "<", "<=", ">", ">="};
        static const CmpOp codes[] = {Eq, Ne, Lt, Le, Gt, Ge};
        for (int i = 0; i < 6; ++i) {
            if (!isPunct(ops[i]))
                continue;
            auto cmp = std::make_unique<Expr>();
            cmp->kind = Expr::Cmp;
            cmp->op = codes[i];
            // The position is that of the operator, so an error in comparing two values points
            // between them.
            cmp->line = tok_.line;
            cmp->col = tok_.col;
            // The left side is moved out of *out and under the new node, which then takes its
            // place.
            cmp->kids.push_back(std::move(*out));
            std::unique_ptr<Expr> right;
            if (!advance() || !postfix(&right))
                return false;
            cmp->kids.push_back(std::move(right));
            *out = std::move(cmp);
            break;
        }
        return true;
    }

    bool postfix(std::unique_ptr<Expr>* out)
    {
        if (!primary(out))
            return false;
        // Each round wraps what has been read so far, so s[0][1] becomes Index(Index(s, 0), 1) and
        // is evaluated from the inside out.
        while (isPunct("[")) {
            auto idx = std::make_unique<Expr>();
            idx->kind = Expr::Index;
            idx->line = tok_.line;
            idx->col = tok_.col;
            idx->kids.push_back(std::move(*out));
            std::unique_ptr<Expr> at;
            if (!advance() || !expression(&at) || !expect("]"))
                return false;
            idx->kids.push_back(std::move(at));
            *out = std::move(idx);
        }
        return true;
    }

    // Reads items up to and including the closing token, for list literals and call arguments
    // alike. An empty list is accepted, but a trailing comma is not, because an expression must
    // follow it.
    bool list(std::vector<std::unique_ptr<Expr>>* items, const char* close)
    {
        if (isPunct(close))
            return advance();
        for (;;) {
            std::unique_ptr<Expr> e;
            if (!expression(&e))
                return false;
            items->push_back(std::move(e));
            if (isPunct(close))
                return advance();
            if (!expect(","))
                return false;
        }
    }

    bool primary(std::unique_ptr<Expr>* out)
    {
        Depth d(this);
        if (!d.ok())
            return false;
        auto e = std::make_unique<Expr>();
        // Kept now because tok_ moves on before some errors are found, such as an unknown function
        // or a wrong argument count.
        e->line = tok_.line;
        e->col = tok_.col;
        if (tok_.kind == Token::Number) {
            e->kind = Expr::Num;
            e->num = tok_.number;
            if (!advance())
                return false;
        } else if (tok_.kind == Token::String) {
            e->kind = Expr::Str;
            e->str = tok_.text;
            if (!advance())
                return false;
        } else if (isPunct("[")) {
            e->kind = Expr::ListLit;
            if (!advance() || !list(&e->kids, "]"))
                return false;
        } else if (isPunct("(")) {
            // Parentheses leave no node of their own; the inner expression goes directly to out.
            if (!advance() || !expression(out) || !expect(")"))
                return false;
            return true;
        } else if (tok_.kind == Token::Ident && !isReserved(tok_.text)) {
            // A copy is needed, as advance() overwrites tok_, and only the token after the name
            // tells a call from a variable or a constant.
            const QString name = tok_.text;
            if (!advance())
                return false;
            if (isPunct("(")) {
                e->kind = Expr::Call;
                e->fn = builtin(name);
                if (e->fn < 0) {
                    *error_ = Lexer::where(e->line, e->col) + QStringLiteral("unknown function \"%1\"").arg(name);
                    return false;
                }
                if (!advance() || !list(&e->kids, ")"))
                    return false;
                // Checked while parsing, so check() reports a wrong argument count without running
                // the script. Argument types are left to Runner, since they are known only there.
                if (int(e->kids.size()) != kBuiltins[e->fn].arity) {
                    *error_ = Lexer::where(e->line, e->col) + QStringLiteral("%1 takes %2 arguments, not %3")
                                                                  .arg(name)
                                                                  .arg(kBuiltins[e->fn].arity)
                                                                  .arg(e->kids.size());
                    return false;
                }
            } else if (constant(name, &e->num)) {
                e->kind = Expr::Num;
            } else {
                e->kind = Expr::Var;
                e->slot = prog_->names.indexOf(name);
                if (e->slot < 0) {
                    *error_ = Lexer::where(e->line, e->col) + QStringLiteral("unknown variable \"%1\"").arg(name);
                    return false;
                }
            }
        } else {
            return fail(tok_.kind == Token::End ? QStringLiteral("unexpected end of the script")
                                                : QStringLiteral("unexpected \"%1\"").arg(tok_.text));
        }
        *out = std::move(e);
        return true;
    }

    Lexer lex_;
    Token tok_;
    CalcProgram* prog_ = nullptr;
    QString* error_ = nullptr;
    int depth_ = 0;
};

bool parseScript(const QByteArray& script, CalcProgram* p, QString* error)
{
    // The limit is in bytes and is tested before the text is decoded or parsed.
    if (script.size() > OrvCalc::kMaxScript) {
        *error = QStringLiteral("the script is longer than %1 bytes").arg(OrvCalc::kMaxScript);
        return false;
    }
    return Parser(QString::fromUtf8(script)).parse(p, error);
}

// ---------------------------------------------------------------- model tables

struct KeyField {
    // One field of a table key. The type set here is provisional: Runner::keyOf replaces it with
    // the type from the table definition.
    QString name;
    bool desc = false;
    uint8_t type = 0;
};

// "Field;Field:0x4" into its fields; equal keys are ordered by KeyLink, so
// positions are stable.
QVector<KeyField> parseKey(const QString& key)
{
    QVector<KeyField> fields;
    for (const QString& part : key.split(QLatin1Char(';'))) {
        KeyField f;
        const int colon = part.indexOf(QLatin1Char(':'));
        f.name = colon < 0 ? part : part.left(colon);
        // The part after the colon is read as hexadecimal flags, and bit 4 means descending.
        // "DepartmentKey;startTime:0x4" gives DepartmentKey ascending, startTime descending and
        // then the added KeyLink ascending. A field without a colon is ascending.
        f.desc = colon >= 0 && (part.mid(colon + 1).toInt(nullptr, 16) & 4) != 0;
        fields << f;
    }
    // A key that is KeyLink alone needs no tie-breaker, so it is not added a second time.
    if (fields.size() != 1 || fields.first().name != QLatin1String("KeyLink"))
        fields << KeyField{QStringLiteral("KeyLink"), false, 9};
    return fields;
}

// NULL first when ascending and last when descending, said outright: it is
// SQLite's own order, and PostgreSQL's is the reverse.
QString orderBy(const QVector<KeyField>& fields, bool nulls = true)
{
    QStringList parts;
    for (const KeyField& f : fields) {
        QString part = f.desc ? f.name + QLatin1String(" DESC") : f.name;
        if (nulls)
            part += f.desc ? QLatin1String(" NULLS LAST") : QLatin1String(" NULLS FIRST");
        parts << part;
    }
    return parts.join(QLatin1String(", "));
}

}  // namespace

// With nullsOrder false the columns come without the NULLS wording, as in "DepartmentKey,
// startTime DESC, KeyLink".
QString OrvCalc::keyColumns(const QString& key, bool nullsOrder) { return orderBy(parseKey(key), nullsOrder); }

// A key's number, as scripts pass it, is its index in this list. Key 0 is KeyLink for any table,
// so new keys must go at the end or existing scripts would read in a different order.
QStringList OrvCalc::keysOf(const QString& table)
{
    // Key 1 of the shifts: a department's newest shift first.
    if (table == QLatin1String("LogbookWorkshifts"))
        return {QStringLiteral("KeyLink"), QStringLiteral("DepartmentKey;startTime:0x4")};
    return {QStringLiteral("KeyLink")};
}

// What it takes to work out a number later. Copies of a value share one of these, so it is treated
// as read-only once the builtin that made it has filled it in.
struct CalcPending {
    enum Kind { Position, Count };
    Kind kind = Count;
    const TableDef* table = nullptr;
    int key = -1;           // Position: the key of the seek
    CalcValue row;          // Position: the row standing there, none past the end
    QString before;         // Position: what the rows before it satisfy
    QVariantList params;
};

// The state of one run. Methods return false after setting error, as in the parser. Values hold
// plain pointers to table definitions and compare them by address, so the table lookup has to give
// the same pointer for the same table, valid as long as a value uses it.
struct OrvCalc::Runner {
    OrvCalc* calc = nullptr;
    const CalcProgram* prog = nullptr;
    QVector<CalcValue> vars;
    QString error;
    bool exited = false;

    bool fail(const Expr* at, const QString& what)
    {
        // Without a node, as for the final settling in run(), the message carries no position.
        error = (at ? Lexer::where(at->line, at->col) : QString()) + what;
        return false;
    }

    // Runs a body in order. True means that no error occurred, not that the end was reached: exit
    // also returns true and sets exited.
    bool exec(const std::vector<std::unique_ptr<Stmt>>& body)
    {
        for (const auto& s : body) {
            // An exit inside an if block returns to the loop around it, so the flag has to be
            // tested again before the next statement.
            if (exited)
                return true;
            switch (s->kind) {
            case Stmt::Exit: exited = true; return true;
            case Stmt::Assign: {
                CalcValue v;
                if (!eval(s->expr.get(), &v))
                    return false;
                // The value is stored unsettled, so a seek's position kept in a variable can still
                // be compared or turned into its record without a count.
                vars[s->slot] = v;
                break;
            }
            case Stmt::If: {
                CalcValue v;
                if (!eval(s->expr.get(), &v) || !settle(s->expr.get(), &v))
                    return false;
                // Comparisons give 1 or 0. A none, a text or a list as the condition is an error
                // and does not count as false.
                if (v.type != CalcValue::Double)
                    return fail(s->expr.get(), QStringLiteral("the condition is not a number"));
                if (v.d != 0 && !exec(s->body))
                    return false;
                break;
            }
            }
        }
        return true;
    }

    // Values of different types are unequal, so 1 == "1" gives 0 and not an error, while two nones
    // are equal. Callers settle both sides first, since pending parts are not looked at here.
    static bool equal(const CalcValue& a, const CalcValue& b)
    {
        if (a.type != b.type)
            return false;
        switch (a.type) {
        case CalcValue::None: return true;
        case CalcValue::Double: return a.d == b.d;
        case CalcValue::Text: return a.s == b.s;
        case CalcValue::List:
            if (a.list.size() != b.list.size())
                return false;
            for (int i = 0; i < a.list.size(); ++i)
                if (!equal(a.list[i], b.list[i]))
                    return false;
            return true;
        case CalcValue::Table: return a.table == b.table;
        case CalcValue::Record: return a.table == b.table && a.row == b.row;
        }
        return false;
    }

    // Counts what a value leaves uncounted, in lists too.
    bool settle(const Expr* e, CalcValue* v)
    {
        for (CalcValue& item : v->list)
            if (!settle(e, &item))
                return false;
        if (!v->pending)
            return true;
        // This refers into what v->pending owns, so the reset has to wait until the count has been
        // made.
        const CalcPending& p = *v->pending;
        qint64 n = 0;
        if (!count(e, p.table, p.kind == CalcPending::Position ? p.before : QString(), p.params, &n))
            return false;
        v->d = double(n);
        v->pending.reset();
        return true;
    }

    // A seek's position against the row count of its table: the position is the
    // count exactly when no row stands there, and never more.
    static bool comparePending(int op, const CalcValue& a, const CalcValue& b, bool* result)
    {
        // Answers just for a position paired with a count of the same table. Otherwise false sends
        // compare() on to real counts; two positions go that way too.
        if (!a.pending || !b.pending || a.pending->kind == b.pending->kind || a.pending->table != b.pending->table)
            return false;
        const bool aIsPosition = a.pending->kind == CalcPending::Position;
        const bool rowThere = (aIsPosition ? a : b).pending->row.type != CalcValue::None;
        // For position < count with a row there, lt is true, and >= gives false. With the row
        // missing, eq is true, so < gives false and >= gives true. With the count on the left, lt
        // and gt swap roles.
        const bool eq = !rowThere, lt = aIsPosition && rowThere, gt = !aIsPosition && rowThere;
        switch (op) {
        case Eq: *result = eq; break;
        case Ne: *result = !eq; break;
        case Lt: *result = lt; break;
        case Le: *result = lt || eq; break;
        case Gt: *result = gt; break;
        default: *result = gt || eq; break;
        }
        return true;
    }

    // Takes copies on purpose: settling them leaves the script's variables uncounted, so a later
    // comparison can still take the short way.
    bool compare(const Expr* e, CalcValue a, CalcValue b, CalcValue* out)
    {
        bool paired = false;
        // Must come before settle(), which drops the pending parts this shortcut depends on.
        if (comparePending(e->op, a, b, &paired)) {
            *out = CalcValue::number(paired ? 1 : 0);
            return true;
        }
        if (!settle(e, &a) || !settle(e, &b))
            return false;
        if (e->op == Eq || e->op == Ne) {
            *out = CalcValue::number(equal(a, b) == (e->op == Eq) ? 1 : 0);
            return true;
        }
        // Reduces numbers and texts to one sign, negative, zero or positive, so the operators
        // below need a single switch. Texts are compared case-sensitively by character code,
        // without regard to locale.
        int c = 0;
        if (a.type == CalcValue::Double && b.type == CalcValue::Double)
            c = a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
        else if (a.type == CalcValue::Text && b.type == CalcValue::Text)
            c = a.s.compare(b.s);
        else
            return fail(e, QStringLiteral("only two numbers or two texts can be ordered"));
        bool r = false;
        switch (e->op) {
        case Lt: r = c < 0; break;
        case Le: r = c <= 0; break;
        case Gt: r = c > 0; break;
        case Ge: r = c >= 0; break;
        default: break;
        }
        *out = CalcValue::number(r ? 1 : 0);
        return true;
    }

    // Works out one expression, its kids from left to right. Both sides of a comparison are
    // evaluated whatever the first one gives.
    bool eval(const Expr* e, CalcValue* out)
    {
        switch (e->kind) {
        case Expr::Num: *out = CalcValue::number(e->num); return true;
        case Expr::Str: *out = CalcValue::text(e->str); return true;
        case Expr::Var: *out = vars[e->slot]; return true;
        case Expr::ListLit: {
            CalcValue l;
            l.type = CalcValue::List;
            for (const auto& k : e->kids) {
                CalcValue v;
                if (!eval(k.get(), &v))
                    return false;
                l.list << v;
            }
            *out = l;
            return true;
        }
        case Expr::Index: {
            CalcValue l, i;
            if (!eval(e->kids[0].get(), &l) || !eval(e->kids[1].get(), &i))
                return false;
            if (l.type != CalcValue::List)
                return fail(e, QStringLiteral("only a list can be indexed"));
            qint64 n = 0;
            if (!position(e, i, &n))
                return false;
            // Compared as a 64-bit number, so the conversion to int below cannot cut off a large
            // index. A list of 2 accepts 0 and 1.
            if (n >= l.list.size())
                return fail(e, QStringLiteral("index %1 is outside the list of %2").arg(n).arg(l.list.size()));
            *out = l.list[int(n)];
            return true;
        }
        case Expr::Cmp: {
            CalcValue a, b;
            if (!eval(e->kids[0].get(), &a) || !eval(e->kids[1].get(), &b))
                return false;
            return compare(e, a, b, out);
        }
        case Expr::Call: {
            QVector<CalcValue> args;
            for (const auto& k : e->kids) {
                CalcValue v;
                if (!eval(k.get(), &v))
                    return false;
                args << v;
            }
            return call(e, args, out);
        }
        }
        return fail(e, QStringLiteral("unknown expression"));
    }

    // Turns a number into an index, a key number or a row offset. Whole numbers up to 1e15 are
    // exact in a double, so the conversion loses nothing; 2.5 is refused and not rounded.
    bool position(const Expr* e, CalcValue v, qint64* n)
    {
        if (!settle(e, &v))
            return false;
        if (v.type != CalcValue::Double || v.d < 0 || v.d > 1e15 || std::floor(v.d) != v.d)
            return fail(e, QStringLiteral("a position must be a whole number from 0"));
        *n = qint64(v.d);
        return true;
    }

    // Resolves a table and a key number to the key's fields, with names and types as the table
    // definition has them. These names go into the SQL, so a key field that the table lacks stops
    // the script here.
    bool keyOf(const Expr* e, const CalcValue& t, const CalcValue& k, int* number, QVector<KeyField>* fields)
    {
        if (t.type != CalcValue::Table)
            return fail(e, QStringLiteral("the first argument is not a model table"));
        const QStringList keys = OrvCalc::keysOf(t.table->name);
        qint64 n = 0;
        if (!position(e, k, &n))
            return false;
        if (n >= keys.size())
            return fail(e, QStringLiteral("the table %1 has no key %2").arg(t.table->name).arg(n));
        *number = int(n);
        *fields = parseKey(keys[int(n)]);
        for (KeyField& f : *fields) {
            const int c = t.table->column(f.name);
            if (c < 0)
                return fail(e, QStringLiteral("key %1 of %2 names no field").arg(n).arg(t.table->name));
            f.name = t.table->columns[c].name;
            f.type = t.table->columns[c].type;
        }
        return true;
    }

    // Lists columns in the definition's order. fetchRow() stores the row in that order, and the
    // field access relies on it to find a value by column index.
    static QString columns(const TableDef* def)
    {
        QStringList names;
        for (const Column& c : def->columns)
            names << c.name;
        return names.join(QLatin1String(", "));
    }

    // Table and column names in the SQL come from the table definitions, while values from a
    // script are bound. The params must therefore be in the order of the question marks in the
    // text.
    bool query(const Expr* e, const QString& sql, const QVariantList& params, QSqlQuery* q)
    {
        *q = QSqlQuery(calc->db_);
        q->setForwardOnly(true);
        if (!q->prepare(sql))
            return fail(e, QStringLiteral("the server could not read: %1").arg(q->lastError().text()));
        for (const QVariant& p : params)
            q->addBindValue(p);
        if (!q->exec())
            return fail(e, QStringLiteral("the server could not read: %1").arg(q->lastError().text()));
        return true;
    }

    // An empty condition counts the whole table.
    bool count(const Expr* e, const TableDef* def, const QString& where, const QVariantList& params, qint64* n)
    {
        QSqlQuery q;
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(def->name, where.isEmpty() ? QString() : QLatin1String(" WHERE ") + where);
        if (!query(e, sql, params, &q))
            return false;
        *n = q.next() ? q.value(0).toLongLong() : 0;
        return true;
    }

    // The row a query selected, or none.
    bool fetchRow(const Expr* e, const TableDef* def, const QString& tail, const QVariantList& params, CalcValue* out)
    {
        // Finding no row is a success that leaves out as none; false is kept for a query that
        // failed.
        QSqlQuery q;
        if (!query(e, QStringLiteral("SELECT %1 FROM %2 %3").arg(columns(def), def->name, tail), params, &q))
            return false;
        *out = CalcValue();
        if (!q.next())
            return true;
        out->type = CalcValue::Record;
        out->table = def;
        for (int i = 0; i < def->columns.size(); ++i)
            out->row << q.value(i);
        return true;
    }

    // Decides how a column is treated in both directions: which probe values a seek accepts for it
    // and whether a field is returned as a text or a number.
    static bool isText(uint8_t type) { return type == 9 || type == 10; }

    // Finds the first row at or after the probe in key order and returns the list [row, position].
    // Nothing is counted here. The row may lie beyond the probe: seeking a department without
    // shifts gives the next department's newest shift, so a script has to compare the field
    // itself.
    bool seek(const Expr* e, const QVector<CalcValue>& args, CalcValue* out)
    {
        int key = 0;
        QVector<KeyField> fields;
        if (!keyOf(e, args[0], args[1], &key, &fields))
            return false;
        CalcValue probeValue = args[2];
        if (!settle(e, &probeValue))
            return false;
        // A single value is taken as a probe of one field. A probe may be shorter than the key:
        // for "DepartmentKey;startTime:0x4" the department alone stands before its newest shift.
        const QVector<CalcValue> probe =
            probeValue.type == CalcValue::List ? probeValue.list : QVector<CalcValue>{probeValue};
        if (probe.size() > fields.size())
            return fail(e, QStringLiteral("the seek has more values than the key has fields"));
        // Conditions on one key field against its probe value, in key order:
        // NULL comes first when ascending and last when descending, as ORDER BY
        // sorts them. A comparison with NULL is never true, so no NOT is needed.
        struct Cond {
            // The params belong to the question marks in sql, in the same order; joining two
            // conditions joins both parts alike.
            QString sql;
            QVariantList params;
            Cond operator&&(const Cond& o) const
            {
                // An empty condition means no restriction, so a chain can start from a default
                // Cond without a stray AND.
                if (sql.isEmpty())
                    return o;
                return Cond{sql + QLatin1String(" AND ") + o.sql, params + o.params};
            }
        };
        // Three conditions per probe value, with the same index as the probe: the field sorts
        // before the value, equals it, or sorts after it.
        QVector<Cond> before, equal, after;
        for (int i = 0; i < probe.size(); ++i) {
            const KeyField& f = fields[i];
            const CalcValue& v = probe[i];
            const QString n = f.name;
            if (v.type == CalcValue::None) {
                const Cond none{QStringLiteral("0"), {}}, notNull{n + QLatin1String(" IS NOT NULL"), {}};
                // A none probe stands for NULL. Ascending, nothing sorts before NULL and the
                // filled values come after it; descending, it is the other way round.
                before << (f.desc ? notNull : none);
                after << (f.desc ? none : notNull);
                equal << Cond{n + QLatin1String(" IS NULL"), {}};
                continue;
            }
            const bool fits = isText(f.type) ? v.type == CalcValue::Text : v.type == CalcValue::Double;
            if (!fits)
                return fail(e, QStringLiteral("value %1 of the seek does not suit the field %2").arg(i).arg(n));
            const QVariant bound = v.type == CalcValue::Text ? QVariant(v.s) : QVariant(v.d);
            // NULL belongs with the smaller values in both directions, before the probe when
            // ascending and after it when descending. The greater condition needs no such case.
            const Cond less{QStringLiteral("(%1 IS NULL OR %1 < ?)").arg(n), {bound}};
            const Cond greater{QStringLiteral("%1 > ?").arg(n), {bound}};
            before << (f.desc ? greater : less);
            after << (f.desc ? less : greater);
            equal << Cond{QStringLiteral("%1 = ?").arg(n), {bound}};
        }
        const TableDef* def = args[0].table;
        const QString order = orderBy(fields);

        // Position: the rows before the probe, lexicographically.
        QStringList terms;
        QVariantList params;
        Cond prefix;
        for (int i = 0; i < probe.size(); ++i) {
            // A row is before the probe if it equals it in the first i fields and sorts earlier in
            // the next. For department D and start 5 this gives ((DepartmentKey IS NULL OR
            // DepartmentKey < ?)) OR (DepartmentKey = ? AND startTime > ?), with D, D and 5 bound.
            const Cond t = prefix && before[i];
            terms << QLatin1Char('(') + t.sql + QLatin1Char(')');
            params << t.params;
            prefix = prefix && equal[i];
        }
        auto pending = std::make_shared<CalcPending>();
        pending->kind = CalcPending::Position;
        pending->table = def;
        pending->key = key;
        // An empty probe stands before the whole table, so no row precedes it and its position
        // counts to 0.
        pending->before = terms.isEmpty() ? QStringLiteral("0") : terms.join(QLatin1String(" OR "));
        pending->params = params;

        // The row there: the first one at the probe's full prefix or after it,
        // else the first one after a shorter prefix; each an index range read.
        CalcValue row;
        // Longer prefixes go first, because their rows come earlier in key order; the first hit is
        // thus the row wanted. For D and 5, m = 2 looks within D for a start of 5 or what sorts
        // after it, and m = 1 then looks for the first row of a later department.
        for (int m = probe.size(); m >= 0 && row.type == CalcValue::None; --m) {
            Cond c;
            for (int i = 0; i + 1 < m; ++i)
                c = c && equal[i];
            if (m > 0) {
                Cond last = after[m - 1];
                // Equality in the last field counts just for the full probe. For a shorter prefix,
                // the rows equal in that field were already searched in the round before.
                if (m == probe.size())
                    last = Cond{QLatin1Char('(') + after[m - 1].sql + QLatin1String(" OR ") + equal[m - 1].sql +
                                    QLatin1Char(')'),
                                after[m - 1].params + equal[m - 1].params};
                c = c && last;
            } else if (!probe.isEmpty()) {
                break;  // nothing at or after the probe
            }
            // Only an empty probe gets here without a condition, and it takes the first row of the
            // table.
            const QString where = c.sql.isEmpty() ? QString() : QLatin1String("WHERE ") + c.sql + QLatin1Char(' ');
            if (!fetchRow(e, def, where + QStringLiteral("ORDER BY %1 LIMIT 1").arg(order), c.params, &row))
                return false;
        }
        pending->row = row;
        // The 0 is a placeholder that settle() overwrites before the number is used; the type has
        // to be right already, because type() reads it without settling.
        CalcValue position = CalcValue::number(0);
        position.pending = pending;
        *out = CalcValue();
        out->type = CalcValue::List;
        out->list = {row, position};
        return true;
    }

    // The parser has checked the argument count, so args can be indexed directly; the types are
    // checked here.
    bool call(const Expr* e, const QVector<CalcValue>& args, CalcValue* out)
    {
        switch (e->fn) {
        case ModelTableByName: {
            if (args[0].type != CalcValue::Text)
                return fail(e, QStringLiteral("a table name must be a text"));
            const TableDef* def = calc->table_ ? calc->table_(args[0].s) : nullptr;
            if (!def)
                return fail(e, QStringLiteral("no model table \"%1\"").arg(args[0].s));
            *out = CalcValue();
            out->type = CalcValue::Table;
            out->table = def;
            return true;
        }
        case TblRecCount: {
            if (args[0].type != CalcValue::Table)
                return fail(e, QStringLiteral("the argument is not a model table"));
            *out = CalcValue::number(0);
            // A fresh CalcPending has the kind Count, so the table is all it needs.
            out->pending = std::make_shared<CalcPending>();
            out->pending->table = args[0].table;
            return true;
        }
        case TblRecSeek: return seek(e, args, out);
        case TblRec: {
            int key = 0;
            QVector<KeyField> fields;
            if (!keyOf(e, args[0], args[1], &key, &fields))
                return false;
            // The position a seek gave: its row is known already.
            const std::shared_ptr<CalcPending>& p = args[2].pending;
            // The same place has another number under another key or in another table, so both
            // must match. The row is the one read by the seek, or none past the end, and no query
            // is made.
            if (p && p->kind == CalcPending::Position && p->table == args[0].table && p->key == key) {
                *out = p->row;
                return true;
            }
            qint64 n = 0;
            if (!position(e, args[2], &n))
                return false;
            // A plain number is taken as an offset in the key's order. One past the last row gives
            // none and not an error.
            return fetchRow(e, args[0].table, QStringLiteral("ORDER BY %1 LIMIT 1 OFFSET ?").arg(orderBy(fields)), {n},
                            out);
        }
        case RecFldGet: {
            if (args[0].type != CalcValue::Record)
                return fail(e, QStringLiteral("the first argument is not a record"));
            if (args[1].type != CalcValue::Text)
                return fail(e, QStringLiteral("a field name must be a text"));
            const int c = args[0].table->column(args[1].s);
            if (c < 0)
                return fail(e, QStringLiteral("the table %1 has no field \"%2\"").arg(args[0].table->name, args[1].s));
            // The index fits because fetchRow() filled the row column by column from the same
            // definition.
            const QVariant& v = args[0].row.value(c);
            const uint8_t type = args[0].table->columns[c].type;
            if (v.isNull())
                *out = CalcValue();
            else if (isText(type))
                *out = CalcValue::text(v.toString());
            else if (type == 11)
                return fail(e, QStringLiteral("the field \"%1\" holds binary data").arg(args[1].s));
            else
                *out = CalcValue::number(v.toDouble());
            return true;
        }
        // An uncounted position or row count is already of the number type, so asking costs no
        // query. Tables and records give numbers too, but there is no constant for them.
        case TypeOf: *out = CalcValue::number(args[0].type); return true;
        }
        return fail(e, QStringLiteral("unknown function"));
    }
};

OrvCalc::OrvCalc(QSqlDatabase db, std::function<const TableDef*(const QString&)> table)
    : db_(db), table_(std::move(table))
{
}

OrvCalc::~OrvCalc() = default;

// Parses without touching the database, so a wrong table name, key number or field name shows up
// only in run(). The caller may pass a null error if the message is not wanted.
bool OrvCalc::check(const QByteArray& script, QString* error)
{
    CalcProgram p;
    QString why;
    const bool ok = parseScript(script, &p, &why);
    if (error)
        *error = why;
    return ok;
}

// A false return means that error holds the message and result is none. A true return with
// hasResult false means that the script ended without a value in Result.
bool OrvCalc::run(const QByteArray& script, const QVector<CalcValue>& args, CalcValue* result, bool* hasResult,
                  QString* error)
{
    *result = CalcValue();
    *hasResult = false;
    CalcProgram p;
    QString why;
    if (!parseScript(script, &p, &why)) {
        *error = why;
        return false;
    }
    if (args.size() != p.params) {
        *error = QStringLiteral("%1 takes %2 arguments, not %3").arg(p.name).arg(p.params).arg(args.size());
        return false;
    }
    Runner r;
    r.calc = this;
    r.prog = &p;
    // One slot per name. The arguments fill the first ones below, and the rest, Result among them,
    // start as none.
    r.vars.resize(p.names.size());
    for (int i = 0; i < args.size(); ++i)
        r.vars[i] = args[i];
    if (!r.exec(p.body)) {
        *error = r.error;
        return false;
    }
    // Settled even inside lists, so the caller gets plain numbers and no value that would still
    // need this database.
    CalcValue value = r.vars[p.resultSlot];
    if (!r.settle(nullptr, &value)) {
        *error = r.error;
        return false;
    }
    *result = value;
    *hasResult = result->type != CalcValue::None;
    return true;
}

}  // namespace orv
