/*
 * Checks how Response::getLastModified() turns a Last-Modified header into seconds since 1970,
 * using responses built in memory, so no server is needed. Three kinds of result are told apart:
 * the seconds for a usable date, -1 for a header that is present but unreadable or out of range,
 * and 0 when the header is absent or the transfer failed. Two tables feed one parameterised test,
 * and single tests cover the header's name, failed responses and the global locale.
 */
#include <Networking/Http/Response.h>

#include <gtest/gtest.h>

#include <string>

#include <Support/TestLocale.h>

using Velgar::Networking::ErrorCode;
using Velgar::Networking::Response;

namespace {

// The error code has to be set to Ok, because a response with any of the failure codes tested
// below gives 0 whatever its header says.
Response withHeader(const std::string& name, const std::string& value) {
    Response response;
    response.error.code = ErrorCode::Ok;
    response.statusCode = 200;
    response.headers.emplace(name, value);
    return response;
}

struct DateCase {
    std::string value;
    long long expected;
};

// GoogleTest finds this overload through the type's namespace and prints the date text in its
// messages. It must therefore stay in the same namespace as DateCase.
void PrintTo(const DateCase& c, std::ostream* out) { *out << "'" << c.value << "'"; }

class LastModified : public testing::TestWithParam<DateCase> {};

TEST_P(LastModified, ReadsTheHeaderAsUtcSeconds) {
    EXPECT_EQ(withHeader("Last-Modified", GetParam().value).getLastModified(),
              GetParam().expected);
}

// The shortened dates show how the sum is built: midnight of 21 Oct 2015 is 1445385600, 7 hours
// add 25200 and 28 minutes add 1680, giving 1445412480. Hour 24 is not accepted, so that row falls
// back to midnight. A day too large for its month is carried instead: 31 Feb 2015 counts as 3
// March, and 29 Feb 2100 as 1 March because 2100 is no leap year.
INSTANTIATE_TEST_SUITE_P(
    HttpDates, LastModified,
    testing::Values(
        DateCase{"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
        // The weekday is read but never checked.
        DateCase{"Thu, 21 Oct 2015 07:28:00 GMT", 1445412480},
        DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        // The zone is never applied: HTTP dates are GMT.
        DateCase{"Wed, 21 Oct 2015 07:28:00 PST", 1445412480},
        DateCase{"Wed, 21 Oct 2015 07:28:00 UTC", 1445412480},
        DateCase{"Wed, 21 Oct 2015 07:28:00", 1445412480},
        // Whatever is read before the first failure counts; the rest is zero.
        DateCase{"Wed, 21 Oct 2015", 1445385600},
        DateCase{"Wed, 21 Oct 2015 07", 1445410800},
        DateCase{"Wed, 21 Oct 2015 07:28", 1445412480},
        DateCase{"Wed, 21 Oct 2015 24:00:00 GMT", 1445385600},
        DateCase{"Wed,21 Oct 2015 07:28:00 GMT", 1445412480},
        DateCase{"Wednesday, 21 October 2015 07:28:00 GMT", 1445412480},
        DateCase{"Mon, 29 Feb 2016 12:00:00 GMT", 1456747200},
        DateCase{"Tue, 19 Jan 2038 03:14:08 GMT", 2147483648LL},
        // Out-of-range fields carry into the next unit.
        DateCase{"Sat, 31 Feb 2015 00:00:00 GMT", 1425340800},
        DateCase{"Wed, 29 Feb 2100 00:00:00 GMT", 4107542400LL},
        // No year read: the all-zero time lies before 1970.
        DateCase{"", -1}, DateCase{"yesterday", -1},
        DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", -1},
        DateCase{"Sun Nov  6 08:49:37 1994", -1},
        DateCase{"Wed, 21 Foo 2015 07:28:00 GMT", -1},
        DateCase{"Wed, 00 Oct 2015 07:28:00 GMT", -1},
        DateCase{"Sun, 06 Nov 94 08:49:37 GMT", -1}));

// The convertible range: 1970-01-01 00:00:00 to 3000-12-31 23:59:59 UTC.
INSTANTIATE_TEST_SUITE_P(
    RangeLimits, LastModified,
    testing::Values(DateCase{"Thu, 01 Jan 1970 00:00:00 GMT", 0},
                    DateCase{"Thu, 01 Jan 1970 00:00:01 GMT", 1},
                    DateCase{"Wed, 31 Dec 1969 23:59:59 GMT", -1},
                    DateCase{"Mon, 01 Jan 1900 00:00:00 GMT", -1},
                    DateCase{"Wed, 31 Dec 3000 23:59:59 GMT", 32535215999LL},
                    // A leap second carries past the last second in range.
                    DateCase{"Wed, 31 Dec 3000 23:59:60 GMT", -1},
                    DateCase{"Thu, 01 Jan 3001 00:00:00 GMT", -1},
                    DateCase{"Fri, 31 Dec 9999 23:59:59 GMT", -1}));

TEST(LastModifiedHeader, IsFoundInAnyLetterCase) {
    for (const std::string name : {"Last-Modified", "last-modified", "LAST-MODIFIED"}) {
        EXPECT_EQ(withHeader(name, "Wed, 21 Oct 2015 07:28:00 GMT").getLastModified(), 1445412480)
            << name;
    }
}

TEST(LastModifiedHeader, AbsentGivesZero) {
    EXPECT_EQ(withHeader("Date", "Wed, 21 Oct 2015 07:28:00 GMT").getLastModified(), 0);
    // The whole name has to match; a longer name that merely begins with it counts as absent.
    EXPECT_EQ(withHeader("Last-Modified-Not", "Wed, 21 Oct 2015 07:28:00 GMT").getLastModified(), 0);
}

// The error code is looked at before the date, so a perfectly good header is ignored.
TEST(LastModifiedHeader, FailedResponseGivesZero) {
    for (const ErrorCode code :
         {ErrorCode::NotPerformed, ErrorCode::OperationTimedOut, ErrorCode::UnknownError}) {
        Response response = withHeader("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
        response.error.code = code;
        EXPECT_EQ(response.getLastModified(), 0) << static_cast<int>(code);
    }
    // An unreadable date gives -1 in a successful response. Here it must give 0, which shows that
    // the failure takes precedence.
    Response unusable = withHeader("Last-Modified", "yesterday");
    unusable.error.code = ErrorCode::ConnectionFailure;
    EXPECT_EQ(unusable.getLastModified(), 0);
}

// A host application that sets the user's locale (GTK does at start-up) must
// not lose the dates: their names are English whatever the locale says.
TEST(LastModifiedHeader, IsReadTheSameUnderAGermanGlobalLocale) {
    // An empty name means that the locale is not installed, and the test is skipped.
    const std::string german = Velgar::Testing::findLocale("de_DE");
    if (german.empty()) {
        GTEST_SKIP() << Velgar::Testing::missingLocaleMessage("de_DE");
    }
    // The object needs a name so that it lives to the end of the test. An unnamed temporary would
    // be gone after this statement, before the first date is read.
    const Velgar::Testing::GlobalLocale scope(german);
    EXPECT_EQ(withHeader("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT").getLastModified(),
              1445412480);
    EXPECT_EQ(withHeader("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT").getLastModified(),
              784111777);
    // German names are no HTTP date.
    EXPECT_EQ(withHeader("Last-Modified", "Mi, 21 Okt 2015 07:28:00 GMT").getLastModified(), -1);
}

TEST(LastModifiedHeader, DefaultResponseGivesZero) { EXPECT_EQ(Response().getLastModified(), 0); }

}  // namespace
