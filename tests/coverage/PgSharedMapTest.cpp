// A shared coverage map in a real PostgreSQL with PostGIS, as tavrix-map
// reads it: the cells through GDAL, and the notifications of uploads that
// commit, through a dropped and restarted server.
#include "PgCluster.h"

#include "coverage/CoverageMapReader.h"
#include "coverage/PgCoverageStore.h"
#include "coverage/PgNotifyListener.h"
#include "coverage/PgSource.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <poll.h>
#include <tuple>

using namespace CoverageTest;

namespace {

class PgCoverageShared : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const std::string why = cluster.start();
        if (!why.empty())
            GTEST_SKIP() << why;
        const Ran db = cluster.sql("CREATE DATABASE coverage");
        ASSERT_EQ(db.status, 0) << db.out;
    }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    Ran upload(const std::string& log) const
    {
        return run(tool("klf-coverage") + " --db '" + cluster.gdal("coverage") + "' '" + log + "' 2>&1");
    }

    // The SQL of a file: psql -c would hand $$ to the shell.
    Ran script(const std::string& sql) const
    {
        const std::string file = path("script.sql");
        std::ofstream(file) << sql;
        return run(cluster.psqlCommand("coverage") + " -f '" + file + "' 2>&1");
    }

    std::string driveSha(const std::string& fileName) const
    {
        std::string sha = cluster.sql("SELECT sha256 FROM drives WHERE file_name LIKE '%" + fileName + "'", "coverage").out;
        while (!sha.empty() && sha.back() == '\n')
            sha.pop_back();
        return sha;
    }

    struct Heard
    {
        std::vector<std::string> payloads;
        bool dropped = false;
        std::string why;
    };

    // Reads what the server sends until done() or the connection drops,
    // waiting on the socket; the limit is a safety net, not a delay.
    static bool hear(PgNotifyListener& listener, Heard& heard, const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (heard.dropped || std::chrono::steady_clock::now() > limit)
                return false;
            pollfd p{listener.socket(), POLLIN, 0};
            ::poll(&p, 1, 1000);
            if (!listener.take(heard.payloads, heard.why))
                heard.dropped = true;
        }
        return true;
    }

    QTemporaryDir dir;
    PgCluster cluster;
};

using Key = std::tuple<int64_t, int, double>;

std::map<Key, CoverageMapReader::Cell> readCells(const std::string& source)
{
    std::vector<CoverageMapReader::Cell> cells;
    std::string error;
    EXPECT_TRUE(CoverageMapReader::read(source, cells, error)) << error;
    std::map<Key, CoverageMapReader::Cell> byKey;
    for (const CoverageMapReader::Cell& c : cells)
        EXPECT_TRUE(byKey.emplace(Key{c.cellKey, c.receiver, c.frequencyMHz}, c).second);
    return byKey;
}

// The server tells an upload once it commits, with its drive; an upload
// the server refuses at its commit, after it asked for the notification,
// is rolled back and never told.
TEST_F(PgCoverageShared, ACommittedUploadIsToldAndOneRolledBackIsNot)
{
    const std::string a = writeDrive(path("a.KLF"), 31, 52.52, 13.40, 0.0002, 0.0001, 40);
    ASSERT_EQ(upload(a).status, 0); // makes the tables
    const Ran refuse = script("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                              " IF NEW.file_name LIKE '%refused%' THEN RAISE EXCEPTION 'refused at commit'; END IF;"
                              " RETURN NULL; END $$;\n"
                              "CREATE CONSTRAINT TRIGGER refuse AFTER INSERT OR UPDATE ON drives"
                              " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse();\n");
    ASSERT_EQ(refuse.status, 0) << refuse.out;

    PgNotifyListener listener(cluster.gdal("coverage"), PgCoverageStore::kNotifyChannel);
    std::string why;
    ASSERT_TRUE(listener.connect(why)) << why;
    ASSERT_GE(listener.socket(), 0);

    const Ran refused = upload(writeDrive(path("refused.KLF"), 32, 52.53, 13.41, 0.0002, 0.0001, 40));
    EXPECT_NE(refused.out.find("refused at commit"), std::string::npos) << refused.out;
    ASSERT_EQ(cluster.sql("SELECT count(*) FROM drives", "coverage").out, "1\n");
    const std::string b = writeDrive(path("b.KLF"), 33, 52.5205, 13.4005, 0.0001, 0.00005, 40);
    ASSERT_EQ(upload(b).status, 0);
    // Sent last, told last: once it is heard, all that will be told was.
    ASSERT_EQ(cluster.sql("NOTIFY tavrix_coverage, 'last'", "coverage").status, 0);

    Heard heard;
    ASSERT_TRUE(hear(listener, heard, [&] { return !heard.payloads.empty() && heard.payloads.back() == "last"; }))
        << heard.why;
    EXPECT_EQ(heard.payloads, (std::vector<std::string>{driveSha("b.KLF"), "last"}));
}

// A server that stops ends the connection: the listener says so, cannot
// connect while the server is down, and listens again once it is back.
TEST_F(PgCoverageShared, TheListenerNoticesTheServerGoneAndListensAgainWhenItIsBack)
{
    PgNotifyListener listener(cluster.gdal("coverage"), PgCoverageStore::kNotifyChannel);
    std::string why;
    ASSERT_TRUE(listener.connect(why)) << why;

    ASSERT_EQ(cluster.stop(), "");
    Heard heard;
    EXPECT_FALSE(hear(listener, heard, [] { return false; }));
    EXPECT_TRUE(heard.dropped);
    EXPECT_FALSE(heard.why.empty());
    EXPECT_FALSE(listener.connected());
    EXPECT_EQ(listener.socket(), -1);

    why.clear();
    EXPECT_FALSE(listener.connect(why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;

    ASSERT_EQ(cluster.resume(), "");
    ASSERT_TRUE(listener.connect(why)) << why;
    const std::string a = writeDrive(path("a.KLF"), 34, 52.52, 13.40, 0.0002, 0.0001, 40);
    ASSERT_EQ(upload(a).status, 0);
    Heard again;
    ASSERT_TRUE(hear(listener, again, [&] { return !again.payloads.empty(); })) << again.why;
    EXPECT_EQ(again.payloads, std::vector<std::string>{driveSha("a.KLF")});
}

// The shared map read through GDAL's PostgreSQL driver gives the cells a
// GeoPackage made of the same logs gives, times included, whatever time
// zone the server hands them over in.
TEST_F(PgCoverageShared, TheSharedMapReadsAsTheGeoPackageOfTheSameLogs)
{
    const std::string a = writeDrive(path("a.KLF"), 35, 52.52, 13.40, 0.0002, 0.0001, 60);
    const std::string b = writeDrive(path("b.KLF"), 36, 52.5205, 13.4005, 0.0001, 0.00005, 60);
    ASSERT_EQ(upload(a).status, 0);
    ASSERT_EQ(upload(b).status, 0);
    const std::string gpkg = path("map.gpkg");
    const Ran oneShot = run(tool("klf-coverage") + " -o '" + gpkg + "' '" + a + "' '" + b + "' 2>&1");
    ASSERT_EQ(oneShot.status, 0) << oneShot.out;
    // Nepal's offset is not a whole hour: a reader that dropped it would be 5 h 45 min off.
    ASSERT_EQ(cluster.sql("ALTER DATABASE coverage SET timezone TO 'Asia/Kathmandu'").status, 0);

    const auto shared = readCells(cluster.gdal("coverage"));
    const auto file = readCells(gpkg);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(shared.size(), file.size());
    for (const auto& [key, want] : file) {
        const auto it = shared.find(key);
        ASSERT_NE(it, shared.end());
        const CoverageMapReader::Cell& got = it->second;
        EXPECT_EQ(got.figures.count, want.figures.count);
        EXPECT_EQ(std::tie(got.figures.minimum, got.figures.maximum, got.figures.p10, got.figures.median, got.figures.p90),
                  std::tie(want.figures.minimum, want.figures.maximum, want.figures.p10, want.figures.median, want.figures.p90));
        EXPECT_NEAR(got.figures.mean, want.figures.mean, 1e-9);
        EXPECT_EQ(got.drives, want.drives);
        EXPECT_NE(want.firstMs, 0);
        EXPECT_EQ(got.firstMs, want.firstMs);
        EXPECT_EQ(got.lastMs, want.lastMs);
        EXPECT_NEAR(got.bounds.south, want.bounds.south, 1e-9);
        EXPECT_NEAR(got.bounds.north, want.bounds.north, 1e-9);
        EXPECT_NEAR(got.bounds.west, want.bounds.west, 1e-9);
        EXPECT_NEAR(got.bounds.east, want.bounds.east, 1e-9);
    }
}

// What a viewer says when a shared map cannot be read (no server, no such
// database or user, a refused password, no map): plainly, on one line.
TEST_F(PgCoverageShared, ASharedMapThatCannotBeReadSaysWhyOnOneLine)
{
    struct Case
    {
        const char* legend;
        std::string source;
        const char* said; // part of the reason
    };
    const Case cases[] = {
        {"no server there", "PG:host=" + path("nowhere") + " dbname=coverage", "nowhere"},
        {"no such database", cluster.gdal("nosuch"), "nosuch"},
        {"no such user", cluster.gdal("coverage") + " user=nobody_here", "nobody_here"},
        {"a database without a map", cluster.gdal("postgres"), "not a coverage map"},
        {"a wrong password", cluster.gdal("coverage") + " user=van3 password=wrong", "password authentication failed"},
    };
    ASSERT_EQ(cluster.addPasswordUser("van3", "right"), "");
    for (const Case& c : cases) {
        std::vector<CoverageMapReader::Cell> cells;
        std::string error;
        EXPECT_FALSE(CoverageMapReader::read(c.source, cells, error)) << c.legend;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.legend << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.legend << ": " << error;
    }
}

// A connection text is shown and kept without its password, in libpq's order of keywords.
TEST(PgCoverageSource, APasswordIsNeverShown)
{
    const struct
    {
        const char* source;
        const char* shown;
    } cases[] = {
        {"PG:dbname=fleet host=office", "PG:dbname=fleet host=office"},
        {"PG:dbname=fleet password=secret user=van3", "PG:user=van3 dbname=fleet"},
        {"pg:postgresql://van3:secret@office/fleet", "PG:user=van3 dbname=fleet host=office"},
        {"PG:dbname='my fleet' host=office", "PG:dbname='my fleet' host=office"},
        {"PG:dbname=fleet password='unterminated", "PG:(connection text libpq cannot read)"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(PgSource::is(c.source));
        EXPECT_EQ(PgSource::shown(c.source), c.shown) << c.source;
    }
    EXPECT_FALSE(PgSource::is("map.gpkg"));
    EXPECT_EQ(PgSource::conninfo("PG:dbname=fleet"), "dbname=fleet");
}

} // namespace
