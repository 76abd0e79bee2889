/*
 * Checks how text given to a field becomes a typed value in the journal file and how it is shown
 * again. The parameterised test writes through a table, then reads the file through a second, raw
 * reader, so the stored form is checked apart from the shown one. The fixture tests change the
 * format settings or insert raw rows first, and the plain tests call the date and declaration
 * helpers directly. A refused text must throw EConvertError and leave the pending row as it was.
 */
#include "data/dataset.h"
#include "data/field.h"
#include "data/fieldvalues.h"
#include "journal_fixture.h"
#include "rtl/exceptions.h"

namespace {

// One row of the conversion table. The name becomes part of the test's name, so it must be unique
// and made of letters and digits. When converts is false the test returns before it reads the last
// three fields.
struct ConversionCase {
    const char* name;
    QString column;
    QString text;
    bool converts;
    QString storedType = {};  // typeof() in the file
    QString stored = {};      // the value in the file, as SQLite prints it
    QString shown = {};       // AsString after the write
};

class Conversion : public JournalTest, public ::testing::WithParamInterface<ConversionCase> {};

}  // namespace

TEST_P(Conversion, TextIsStoredAsTheColumnsKindAndShownBack) {
    const ConversionCase& c = GetParam();
    CreateJournal();
    auto table = OpenTable();
    table->Append();
    TField* field = table->FieldByName(c.column);
    if (!c.converts) {
        // a value that must survive the failed write
        field->SetAsString(field->DataType() == TFieldType::ftDate ? "01.02.2020" : "1");
        // The value is read back rather than compared with the literal, because the field may show
        // it in another form than it was given.
        const QString before = field->AsString();
        try {
            field->SetAsString(c.text);
            FAIL() << "converted";
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains("«" + c.text + "»")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("«" + c.column + "»")) << e.Message().toStdString();
        }
        // A refused text must neither clear the field nor end the insert, so the user can correct
        // it and go on.
        EXPECT_EQ(field->AsString(), before);
        EXPECT_EQ(table->State(), TDataSetState::dsInsert);
        return;
    }
    field->SetAsString(c.text);
    EXPECT_EQ(field->AsString(), c.shown);
    table->Post();
    // The field is looked up and read again after Post, so the shown text must hold for the posted
    // row as well as the pending one.
    EXPECT_EQ(table->FieldByName(c.column)->AsString(), c.shown);

    RawJournal raw(Path("db.mdb"));
    const QString q = QStringLiteral("\"%1\"").arg(c.column);
    // The journal holds just the row posted above, so the query needs no WHERE clause.
    EXPECT_EQ(raw.Scalar(QStringLiteral("SELECT typeof(%1) FROM \"приход\"").arg(q)), c.storedType);
    EXPECT_EQ(raw.Scalar(QStringLiteral("SELECT %1 FROM \"приход\"").arg(q)), c.stored);
}

// Empty text is stored as null in each of the four columns. A DECIMAL column has SQLite's numeric
// affinity, so "12,50" is kept as real 12.5 but "-3" as an integer. Quantities stop at 32 bits:
// 2147483647 is taken and 2147483648 refused. Both date forms end as the same ISO text.
INSTANTIATE_TEST_SUITE_P(
    Journal, Conversion,
    ::testing::Values(
        ConversionCase{"DecimalComma", "Цена", "12,50", true, "real", "12.5", "12,5"},
        ConversionCase{"DecimalPoint", "Цена", "12.50", true, "real", "12.5", "12,5"},
        ConversionCase{"DecimalWhole", "Цена", "-3", true, "integer", "-3", "-3"},
        ConversionCase{"DecimalEmpty", "Цена", "", true, "null", "NULL", ""},
        ConversionCase{"DecimalWord", "Цена", "abc", false},
        ConversionCase{"DecimalTwoSeparators", "Цена", "1,2,3", false},
        ConversionCase{"DecimalSpaced", "Цена", "12 50", false},
        ConversionCase{"WholeDigits", "Количество", "7", true, "integer", "7", "7"},
        ConversionCase{"WholeSigned", "Количество", "-12", true, "integer", "-12", "-12"},
        ConversionCase{"WholePlus", "Количество", "+4", true, "integer", "4", "4"},
        ConversionCase{"WholeLargest", "Количество", "2147483647", true, "integer", "2147483647",
                       "2147483647"},
        ConversionCase{"WholeEmpty", "Количество", "", true, "null", "NULL", ""},
        ConversionCase{"WholeWord", "Количество", "abc", false},
        ConversionCase{"WholeFraction", "Количество", "2,5", false},
        ConversionCase{"WholeExponent", "Количество", "1e3", false},
        ConversionCase{"WholeTooLarge", "Количество", "2147483648", false},
        ConversionCase{"WholeBlank", "Количество", " ", false},
        ConversionCase{"DateShort", "Дата", "05.03.2016", true, "text", "2016-03-05", "05.03.2016"},
        ConversionCase{"DateIso", "Дата", "2016-03-05", true, "text", "2016-03-05", "05.03.2016"},
        ConversionCase{"DateEmpty", "Дата", "", true, "null", "NULL", ""},
        ConversionCase{"DateNoSuchDay", "Дата", "31.02.2016", false},
        ConversionCase{"DateWord", "Дата", "вчера", false},
        ConversionCase{"TextAsGiven", "Товар", " Шапка 'x' \"y\"; -- ", true, "text", " Шапка 'x' \"y\"; -- ",
                       " Шапка 'x' \"y\"; -- "},
        ConversionCase{"TextEmpty", "Товар", "", true, "null", "NULL", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a format other than dd.mm.yyyy the short date text is read by the user's format, the
// fixed "dd.mm.yyyy" form still reads, and dates are shown in the user's format.
TEST_F(JournalTest, DatesFollowTheUsersShortFormat) {
    TFormatSettings us = FormatSettings();
    us.ShortDateFormat = "M/d/yyyy";
    us.DecimalSeparator = QLatin1Char('.');
    SetFormatSettings(us);
    CreateJournal();
    auto table = OpenTable();
    table->Append();
    // Month first: the text is read as 5 March and stored as 2016-03-05.
    table->FieldByName("Дата")->SetAsString("3/5/2016");
    table->FieldByName("Цена")->SetAsString("2.25");
    // With a point as the separator a comma is refused, and the 2.25 set just before must survive
    // to be posted.
    EXPECT_THROW(table->FieldByName("Цена")->SetAsString("2,25"), EConvertError);
    table->Post();
    table->Append();
    // The text does not fit M/d/yyyy, so the fixed day-first form reads it and gives the same day
    // as the first row.
    table->FieldByName("Дата")->SetAsString("05.03.2016");
    table->Post();
    EXPECT_EQ(RawJournal(Path("db.mdb")).Column("SELECT \"Дата\" FROM \"приход\""),
              QStringList({"2016-03-05", "2016-03-05"}));
    table->First();
    EXPECT_EQ(table->FieldByName("Дата")->AsString(), "3/5/2016");
    EXPECT_EQ(table->FieldByName("Цена")->AsString(), "2.25");
}

TEST_F(JournalTest, AsIntegerReadsEmptyAsZeroAndRefusesText) {
    CreateJournal();
    RawJournal(Path("db.mdb"))
        .Exec("INSERT INTO \"приход\" (\"Количество\", \"Товар\") VALUES (NULL, '12'), (5, 'шапка')");
    auto table = OpenTable();
    // A null reads as 0, just as a stored zero would, so callers that must tell them apart need
    // IsNull.
    EXPECT_EQ(table->FieldByName("Количество")->AsInteger(), 0);
    EXPECT_TRUE(table->FieldByName("Количество")->IsNull());
    EXPECT_EQ(table->FieldByName("Товар")->AsInteger(), 12);
    table->Next();
    EXPECT_EQ(table->FieldByName("Количество")->AsInteger(), 5);
    EXPECT_THROW(table->FieldByName("Товар")->AsInteger(), EConvertError);
}

TEST_F(JournalTest, DateTextsInTheFixedFormsAndTheShortFormReadAsTheirDayAndNothingElseDoes) {
    // The refused texts are near misses: days a month lacks, a sign or letter in place of a digit,
    // a trailing blank, a time of day, and digits from another script, which must not pass as
    // ASCII ones.
    const struct {
        const char* text;
        const char* day;  // ISO, or "" for no date
    } cases[] = {
        {"2016-03-05", "2016-03-05"}, {"05.03.2016", "2016-03-05"},
        {"29.02.2016", "2016-02-29"}, {"0001-01-01", "0001-01-01"},
        {"2016-02-30", ""},           {"31.04.2016", ""},
        {"2016-13-01", ""},           {"2016-0a-05", ""},
        {"+016-03-05", ""},           {"2016/03/05", ""},
        {"2016-03-05T10:00", ""},     {"", ""},
        {"05.03.2016 ", ""},          {"не дата", ""},
        {"2016-03-0٥", ""},           {"05.03.201٦", ""},
    };
    for (const auto& c : cases) {
        const std::optional<QDate> day = DateFromText(QString::fromUtf8(c.text));
        // Qt treats a null string and an empty one as equal, so "no date" matches the "" in the
        // table.
        EXPECT_EQ(day ? day->toString(Qt::ISODate) : QString(), QString::fromLatin1(c.day)) << c.text;
        // Under a day-first short format the fixed forms alone read the same.
        EXPECT_EQ(DateFromFixedForm(QString::fromUtf8(c.text)), day) << c.text;
    }
}

TEST_F(JournalTest, DottedDatesFollowAShortFormatWithTheMonthFirst) {
    TFormatSettings settings = RussianSettings();
    settings.ShortDateFormat = QStringLiteral("MM.dd.yyyy");
    SetFormatSettings(settings);
    // The user's format is tried before the fixed dotted form, which would read the first text as
    // 3 May.
    for (const char* text : {"03.05.2016", "2016-03-05"})
        EXPECT_EQ(DateFromText(QString::fromLatin1(text)), QDate(2016, 3, 5)) << text;
    // Not a day in the short format, so read in the fixed dotted form.
    EXPECT_EQ(DateFromText(QStringLiteral("31.01.2016")), QDate(2016, 1, 31));
    // A period's end is read in the fixed form only, day first.
    EXPECT_EQ(DateFromFixedForm(QStringLiteral("03.05.2016")), QDate(2016, 5, 3));
}

TEST(IsoDates, AreWrittenWithFourDigitYearsOrLeftToQt) {
    for (const QDate& date : {QDate(1, 1, 1), QDate(999, 12, 31), QDate(2016, 3, 5), QDate(9999, 12, 31)}) {
        // The ten characters of yyyy-MM-dd fill the buffer with no terminator, so the length is
        // passed when it is read.
        char bytes[10];
        ASSERT_TRUE(WriteIsoDate(date, bytes)) << date.year();
        EXPECT_EQ(QString::fromLatin1(bytes, 10), date.toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(IsoDate(date), date.toString(QStringLiteral("yyyy-MM-dd")));
    }
    // Years past 9999, years before 1 and the null date do not fit the ten bytes. WriteIsoDate
    // reports false, and IsoDate must still give what Qt gives.
    for (const QDate& date : {QDate(10000, 1, 1), QDate(-5, 1, 1), QDate()}) {
        char bytes[10];
        EXPECT_FALSE(WriteIsoDate(date, bytes)) << date.year();
        EXPECT_EQ(IsoDate(date), date.toString(QStringLiteral("yyyy-MM-dd")));
    }
}

TEST(DeclaredTypes, AreJudgedByTheirFirstWordInAnyCase) {
    // The first word must match as a whole, so "INTEGERS" and "TIMESTAMPS" are text. Leading
    // blanks are skipped, and a blank, a tab or a bracket ends the word, while an underscore does
    // not: "MEDIUMINT(9)" is an integer, "INTEGER_WITH_A_LONG_NAME" is text.
    const struct {
        const char* declared;
        TFieldType type;
    } cases[] = {
        {"INTEGER", TFieldType::ftInteger},
        {" bigint ", TFieldType::ftInteger},
        {"Int8", TFieldType::ftInteger},
        {"MEDIUMINT(9)", TFieldType::ftInteger},
        {"decimal(10, 2)", TFieldType::ftDecimal},
        {"double precision", TFieldType::ftDecimal},
        {"Currency", TFieldType::ftDecimal},
        {"date", TFieldType::ftDate},
        {"DATETIME\tNOT NULL", TFieldType::ftDate},
        {"timestamp without time zone", TFieldType::ftDate},
        {"TIMESTAMPS", TFieldType::ftText},
        {"", TFieldType::ftText},
        {"TEXT", TFieldType::ftText},
        {"INTEGERS", TFieldType::ftText},
        {"INTEGRAL", TFieldType::ftText},
        {"INTEGER_WITH_A_LONG_NAME", TFieldType::ftText},
        {"ДАТА", TFieldType::ftText},
        {"(INTEGER)", TFieldType::ftText},
        {"CURRENCYX", TFieldType::ftText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldTypeFromDeclaration(QString::fromUtf8(c.declared)), c.type) << c.declared;
}
