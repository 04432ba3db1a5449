/*
 * Table-driven checks of text-to-integer parsing: ParseInt32 and ParseInt64 return an empty
 * optional for any text they refuse, and StrToIntDef0 must agree with ParseInt32, giving 0
 * wherever parsing fails.
 */
#include "platform/core/NumberText.h"
#include "support/TestMain.h"

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void int32_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "250" << true << 250;
        QTest::newRow("leading zeros") << "007" << true << 7;
        // Blanks are allowed only before the number; a blank after the text or between the sign
        // and the digits makes it invalid.
        QTest::newRow("leading blanks") << "   42" << true << 42;
        QTest::newRow("plus sign") << "+5" << true << 5;
        QTest::newRow("minus sign") << "-250" << true << -250;
        // The prefixes $, x, X, 0x and 0X all mean hexadecimal, and a sign may come before the
        // prefix, so -$10 is -16.
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("x hex") << "x10" << true << 16;
        QTest::newRow("X hex") << "X10" << true << 16;
        QTest::newRow("0x hex") << "0x7fffffff" << true << 2147483647;
        QTest::newRow("0X hex") << "0XfF" << true << 255;
        QTest::newRow("negative hex") << "-$10" << true << -16;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        QTest::newRow("lowest") << "-2147483648" << true << int(-2147483647 - 1);
        // Values one past either end of the int range are refused rather than wrapped, and
        // $80000000 is refused as well, being 2147483648 as a magnitude.
        QTest::newRow("beyond largest") << "2147483648" << false << 0;
        QTest::newRow("beyond lowest") << "-2147483649" << false << 0;
        QTest::newRow("hex beyond range") << "$80000000" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("prefix only") << "$" << false << 0;
        QTest::newRow("trailing blank") << "12 " << false << 0;
        QTest::newRow("trailing letters") << "320px" << false << 0;
        QTest::newRow("word") << "true" << false << 0;
        QTest::newRow("decimal point") << "1.5" << false << 0;
        QTest::newRow("bad hex digit") << "$1G" << false << 0;
        QTest::newRow("blank after sign") << "- 5" << false << 0;
        QTest::newRow("huge") << "99999999999999999999999" << false << 0;
    }
    void int32()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const auto parsed = ParseInt32(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
        // StrToIntDef0 must give the parsed value for valid text and 0 for every refused one.
        QCOMPARE(StrToIntDef0(text), valid ? value : 0);
    }

    void int64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        // The 64-bit parser takes the same forms over the wider range; 4294967296 and $FFFFFFFFFF
        // need more than 32 bits.
        QTest::newRow("beyond 32 bits") << "4294967296" << true << qint64(4294967296LL);
        QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("lowest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("beyond largest") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("hex") << "$FFFFFFFFFF" << true << qint64(0xFFFFFFFFFFLL);
        QTest::newRow("zero") << "0" << true << qint64(0);
        QTest::newRow("text") << "abc" << false << qint64(0);
    }
    void int64()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const auto parsed = ParseInt64(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }
};

TARVOK_TEST_MAIN(TestNumberText)
#include "tst_numbertext.moc"
