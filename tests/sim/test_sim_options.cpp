/*
 * Checks how the simulator's command line becomes an Options value or an error text. Parse passes
 * the arguments on as a C-style array, and the tests read the returned fields or the message.
 * Accepted and refused command lines have separate tables, and many rows sit right at a limit or
 * just past it. The file options have a table of their own because they also restrict one another:
 * a replay may be traced, but not combined with flood, noise or a script.
 */
#include "sim/options.h"

#include <QTest>

using namespace kavrel::sim;

namespace {

// No program name is put in front, so ParseOptions gets the arguments alone, and an empty list
// stands for a start without any.
std::optional<Options> Parse(const QStringList& args, std::string& error) {
    // Owns the text that argv points into, so it has to stay alive until ParseOptions returns.
    std::vector<QByteArray> bytes;
    for (const QString& arg : args)
        bytes.push_back(arg.toLocal8Bit());
    std::vector<const char*> argv;
    for (const QByteArray& arg : bytes)
        argv.push_back(arg.constData());
    return ParseOptions(argv, error);
}

} // namespace

class TestSimOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accepted_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("link");
        QTest::addColumn<qulonglong>("flood");
        QTest::addColumn<bool>("noise");
        QTest::addColumn<qulonglong>("seed");
        // An absent time needs a value of its own, since 0 is a valid setting that means hanging
        // up at once.
        QTest::addColumn<int>("hangupMs"); // -1: none
        QTest::addColumn<bool>("help");
        QTest::newRow("no arguments, the defaults")
            << QStringList{} << "./ttyKAVREL" << 0ull << false << 1ull << -1 << false;
        QTest::newRow("link path") << QStringList{"--link", "/tmp/tty"} << "/tmp/tty" << 0ull
                                   << false << 1ull << -1 << false;
        // Only the first "=" separates name and value; later ones belong to the path.
        QTest::newRow("link path after =")
            << QStringList{"--link=/tmp/a=b"} << "/tmp/a=b" << 0ull << false << 1ull << -1 << false;
        // The largest 32-bit signed value. The refused table holds the next one, 2147483648.
        QTest::newRow("flood at its limit") << QStringList{"--flood", "2147483647"} << "./ttyKAVREL"
                                            << 2147483647ull << false << 1ull << -1 << false;
        // The seed uses the full unsigned 64-bit range, hence the qulonglong column; an int or
        // double could not hold this value exactly.
        QTest::newRow("noise with a seed")
            << QStringList{"--noise", "--seed=18446744073709551615"} << "./ttyKAVREL" << 0ull
            << true << 18446744073709551615ull << -1 << false;
        // The option is given in seconds and stored in milliseconds: 0.25 becomes 250.
        QTest::newRow("hang-up after a fraction of a second")
            << QStringList{"--hangup-after", "0.25"} << "./ttyKAVREL" << 0ull << false << 1ull
            << 250 << false;
        QTest::newRow("hang-up at once") << QStringList{"--hangup-after=0"} << "./ttyKAVREL" << 0ull
                                         << false << 1ull << 0 << false;
        QTest::newRow("help") << QStringList{"--help"} << "./ttyKAVREL" << 0ull << false << 1ull
                              << -1 << true;
    }
    void accepted() {
        QFETCH(QStringList, args);
        std::string error;
        const std::optional<Options> options = Parse(args, error);
        // Leaves the test when parsing failed, with the parser's message in the log, so the lines
        // below never read an empty optional.
        QVERIFY2(options, error.c_str());
        QTEST(QString::fromStdString(options->link), "link");
        QTEST(qulonglong(options->flood), "flood");
        QTEST(options->noise, "noise");
        QTEST(qulonglong(options->seed), "seed");
        // Maps an empty optional to the -1 of the table.
        QTEST(options->hangupAfter ? int(options->hangupAfter->count()) : -1, "hangupMs");
        QTEST(options->help, "help");
    }

    void files_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("replay");
        QTest::addColumn<QString>("script");
        QTest::newRow("none") << QStringList{} << ""
                              << ""
                              << "";
        QTest::newRow("trace and script")
            << QStringList{"--trace", "t.txt", "--script=s.txt"} << "t.txt"
            << ""
            << "s.txt";
        // The one combination with --replay that is allowed; the refused table has the others.
        QTest::newRow("replay with a trace")
            << QStringList{"--replay", "r.txt", "--trace", "t.txt"} << "t.txt"
            << "r.txt"
            << "";
    }
    void files() {
        QFETCH(QStringList, args);
        std::string error;
        const std::optional<Options> options = Parse(args, error);
        QVERIFY2(options, error.c_str());
        QTEST(QString::fromStdString(options->trace), "trace");
        QTEST(QString::fromStdString(options->replay), "replay");
        QTEST(QString::fromStdString(options->script), "script");
    }

    void refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"--bogus"};
        QTest::newRow("stray argument") << QStringList{"ttyS0"};
        // Here the value is missing altogether, in the next row it is present but empty. Both have
        // to be refused.
        QTest::newRow("link without its path") << QStringList{"--link"};
        QTest::newRow("empty link path") << QStringList{"--link="};
        QTest::newRow("negative flood") << QStringList{"--flood", "-1"};
        QTest::newRow("flood in words") << QStringList{"--flood", "ten"};
        QTest::newRow("flood beyond 32 bits") << QStringList{"--flood", "2147483648"};
        // One more than the largest unsigned 64-bit value, so a parser that wraps would take it
        // for 0.
        QTest::newRow("seed beyond 64 bits") << QStringList{"--seed", "18446744073709551616"};
        QTest::newRow("negative hang-up time") << QStringList{"--hangup-after", "-1"};
        QTest::newRow("hang-up time in words") << QStringList{"--hangup-after", "soon"};
        // Standard number parsing such as strtod takes "inf" as a valid number, so it must be
        // refused by a check of its own.
        QTest::newRow("hang-up time not finite") << QStringList{"--hangup-after", "inf"};
        // A flag takes no value, so even one that seems to agree with it is an error.
        QTest::newRow("flag given a value") << QStringList{"--noise=1"};
        QTest::newRow("empty trace file") << QStringList{"--trace="};
        QTest::newRow("script without its file") << QStringList{"--script"};
        // Each of these options is valid alone; it is the combination with --replay that is
        // refused.
        QTest::newRow("replay with a flood") << QStringList{"--replay", "r.txt", "--flood", "5"};
        QTest::newRow("replay with noise") << QStringList{"--replay", "r.txt", "--noise"};
        QTest::newRow("replay with a script")
            << QStringList{"--replay", "r.txt", "--script", "s.txt"};
    }
    // An empty file name is refused with the option's name, however it was given.
    void emptyFileName_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("script") << QStringList{"--script", ""} << "--script needs a file";
        QTest::newRow("replay") << QStringList{"--replay", ""} << "--replay needs a file";
        // The form with "=" must give the same wording as the form with a separate empty argument.
        QTest::newRow("trace after =") << QStringList{"--trace="} << "--trace needs a file";
    }
    void emptyFileName() {
        QFETCH(QStringList, args);
        std::string error;
        QVERIFY(!Parse(args, error));
        QTEST(QString::fromStdString(error), "error");
    }

    // Asks only that there is some message, so the wording can change without touching these rows;
    // emptyFileName pins the exact text.
    void refused() {
        QFETCH(QStringList, args);
        std::string error;
        QVERIFY(!Parse(args, error));
        QVERIFY(!error.empty());
    }
};

QTEST_GUILESS_MAIN(TestSimOptions)
#include "test_sim_options.moc"
