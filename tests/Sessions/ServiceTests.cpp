/*
 * Checks the JSON form of service functions, manifests, directories, usage records and client
 * services. Tables go through checkAll, which reads a row's text as the named type and compares
 * the exact text written back, so member order counts as much as the values. Refusal rows check
 * the error's kind and path instead. Single assertions beside the tables look at decoded members
 * and equality, which a text comparison can't show. The tests share one constant directory object
 * and otherwise stand alone, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuorvaneKit/Admin/BorrowedSessions.hpp"
#include "QuorvaneKit/Sessions/ServiceUsage.hpp"
#include "QuorvaneKit/Sessions/Services.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A directory with all its members present and both lists empty, from which other inputs are
// derived. Keep the spelling of "models":[] and the member order: a test below searches for that
// exact text, and the round trip expects the members back in this order.
constexpr std::string_view directory =
    R"({"id":1,"deleted":false,"client_id":2,"identifier":"repo","product":"coder","scope":"user","modes":[],)"
    R"("models":[],"title":"Repo","device_id":3,"device":"Mac"})";

// A null member reads like a missing one and is left out on writing, so three nulls come back as
// {}. A false must survive, because it says something that an absent read_only does not.
TEST(ServiceFunctions, OptionalMembersStayAbsentAndFalseIsAValue) {
  checkAll<Rewrite>({
      {reread<ServiceFunction>, "{}"},
      {reread<ServiceFunctionManifest>, "{}"},
      {reread<ServiceFunction>, R"({"description":null,"args":null,"read_only":null})", "{}"},
      {reread<ServiceFunction>, R"({"read_only":false})"},
      {reread<ServiceFunctionManifest>, R"({"read_only":false})"},
      {reread<ServiceFunction>,
       R"({"description":"Adds","args":{"kind":"object","fields":{"a":{"type":{"kind":"integer"}}}},)"
       R"("returns":{"kind":"integer"},"read_only":true,"effect":"none"})"},
      {reread<ServiceFunctionManifest>, R"({"description":"Adds","args":"{a: number}","returns":"number","read_only":true,"effect":"none"})"},
      {reread<InstalledServiceFunction>, R"({"name":"add","description":"Adds","read_only":false})"},
      {reread<InstalledServiceFunction>,
       R"({"name":"add","description":"Adds","args":"{a: number}","returns":"number","read_only":true,"effect":"x"})"},
  });
  // Equal text doesn't prove that the decoded values differ, so this compares them directly. A
  // reader that turned a missing read_only into false would make unset equal to no and fail here.
  auto unset = fromJSON<ServiceFunction>("{}");
  auto no = fromJSON<ServiceFunction>(R"({"read_only":false})");
  EXPECT_EQ(no.readOnly, false);
  EXPECT_NE(unset, no);
  EXPECT_NE(fromJSON<ServiceFunctionManifest>("{}"), fromJSON<ServiceFunctionManifest>(R"({"read_only":false})"));
}

TEST(ServiceFunctions, FieldsAndTheirSchemas) {
  checkAll<Rewrite>({
      {reread<ServiceField>, R"({"type":{"kind":"string"}})"},
      {reread<ServiceField>, R"({"type":{"kind":"string"},"optional":null})", R"({"type":{"kind":"string"}})"},
      {reread<ServiceField>, R"({"type":{"kind":"string"},"optional":true})"},
  });
  // a schema word this client does not know is kept whole
  auto f = fromJSON<ServiceField>(R"({"type":{"kind":"tuple","items":[{"kind":"string"}]}})");
  // The unknown word tuple must not fail the field around it. The kept schema comes back with
  // items before kind, although the input had kind first, so the expected text is spelled out
  // instead of reusing the input.
  EXPECT_EQ(f.type.kind(), ServiceType::Case::unrecognized);
  EXPECT_EQ(toJSON(f), R"({"type":{"items":[{"kind":"string"}],"kind":"tuple"}})");
  // A path names each step from the outermost object: an enum schema without values, sitting in
  // args, fails at args.values. ServiceFunction reads even from {}, but a schema inside it must
  // still be complete, while InstalledServiceFunction insists on its own description and
  // read_only.
  checkAll<Refusal>({
      {reread<ServiceField>, R"({"optional":true})", Kind::keyNotFound, "type"},
      {reread<ServiceField>, R"({"type":"string"})", Kind::typeMismatch, "type"},
      {reread<ServiceFunction>, R"({"args":{"kind":"enum"}})", Kind::keyNotFound, "args.values"},
      {reread<InstalledServiceFunction>, R"({"name":"add","description":"Adds"})", Kind::keyNotFound, "read_only"},
      {reread<InstalledServiceFunction>, R"({"name":"add","read_only":true})", Kind::keyNotFound, "description"},
  });
}

TEST(ServiceManifests, FunctionsAreRequiredAndTypesOptional) {
  checkAll<Rewrite>({
      {reread<ServiceManifest>, R"({"functions":{}})"},
      {reread<ServiceManifest>, R"({"functions":{},"types":{}})"},
      {reread<ServiceManifest>, R"({"description":"Tools","functions":{"add":{"args":"A"}},"types":{"A":"{a: number}"}})"},
  });
  // A missing types map and an empty one are different values, and each is written back as it was
  // read.
  EXPECT_NE(fromJSON<ServiceManifest>(R"({"functions":{}})"), fromJSON<ServiceManifest>(R"({"functions":{},"types":{}})"));
  // the order of map entries carries no meaning
  expectSame(fromJSON<ServiceManifest>(R"({"functions":{"a":{},"b":{"effect":"x"}}})"),
             fromJSON<ServiceManifest>(R"({"functions":{"b":{"effect":"x"},"a":{}}})"));
  // Map keys become path steps like member names do, so a bad read_only in the function add is
  // reported at functions.add.read_only.
  checkAll<Refusal>({
      {reread<ServiceManifest>, R"({"description":"Tools"})", Kind::keyNotFound, "functions"},
      {reread<ServiceManifest>, R"({"functions":{"add":{"read_only":"yes"}}})", Kind::typeMismatch, "functions.add.read_only"},
      {reread<ServiceManifest>, R"({"functions":{},"types":{"A":1}})", Kind::typeMismatch, "types.A"},
  });
}

TEST(ServiceDirectories, EveryMemberIsRequired) {
  const std::string withModels =
      R"({"id":1,"deleted":true,"client_id":2,"identifier":"repo","product":"coder","scope":"user",)"
      R"("modes":[{"identifier":"plan","title":"Plan"}],"models":[{"identifier":"big","title":"Big",)"
      R"("efforts":[{"identifier":"low","title":"Low"}]}],"title":"Repo","device_id":3,"device":"Mac"})";
  checkAll<Rewrite>({
      {reread<ServiceDirectory>, directory},
      {reread<ServiceDirectory>, withModels},
  });
  // Builds the directory text with one key missing. The object is copied out before the temporary
  // JSONValue ends at the semicolon; binding a reference here instead could leave it dangling.
  auto without = [](std::string_view key) {
    auto object = *fromJSON<JSONValue>(directory).ifObject();
    object.erase(qstring(key));
    return toJSON(JSONValue(object));
  };
  // Each of the eleven members is removed in turn, and the error must name exactly that one. For
  // example, without device_id the read has to fail with keyNotFound at device_id; a successful
  // read is reported as a failure too.
  for (const char* key : {"id", "deleted", "client_id", "identifier", "product", "scope", "modes", "models", "title",
                          "device_id", "device"}) {
    try {
      fromJSON<ServiceDirectory>(without(key));
      ADD_FAILURE() << "read without " << key;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::keyNotFound) << key;
      EXPECT_EQ(e.path(), key);
    }
  }
  std::string effortless(directory);
  // 11 is the length of the replaced text "models":[] with its quotes. If that text were no longer
  // in the constant, find would give npos and replace would throw std::out_of_range. The new model
  // lacks efforts, which is required even though the models list itself may be empty.
  effortless.replace(effortless.find(R"("models":[])"), 11, R"("models":[{"identifier":"big","title":"Big"}])");
  checkAll<Refusal>({{reread<ServiceDirectory>, effortless, Kind::keyNotFound, "models[0].efforts"}});
}

// The members plan and pool sit beside id and service in the same object, not under a key of their
// own. They are picked up at that level only: in the row with extra, the nested plan and pool are
// dropped along with it.
TEST(ServiceUsage, UsageMembersStandInTheOuterObject) {
  checkAll<Rewrite>({
      {reread<ServiceUsage>, "{}"},
      {reread<ServiceUsage>, R"({"plan":[]})"},
      {reread<ServiceUsage>, R"({"plan":[{"label":"Week","used":0.25,"resets_at":9}],"pool":{"id":"p1","name":"Team"}})"},
      {reread<ServiceUsageUpdate>, R"({"id":4,"service":"coder"})"},
      {reread<ServiceUsageUpdate>,
       R"({"id":4,"service":"coder","plan":[{"label":"Week","used":0.5}],"pool":{"id":"p1","name":"Team"}})"},
      // the same keys one level deeper are not the usage's
      {reread<ServiceUsageUpdate>, R"({"id":4,"service":"coder","extra":{"plan":[],"pool":{"id":"p","name":"n"}}})",
       R"({"id":4,"service":"coder"})"},
      {reread<ListedServiceUsage>, R"({"directory_ids":[]})"},
      {reread<ListedServiceUsage>, R"({"directory_ids":[1,2],"plan":[{"label":"Day","used":1.0}]})"},
      // an integer literal reads as a number and is written as one
      {reread<PlanUsage>, R"({"label":"Day","used":1})", R"({"label":"Day","used":1.0})"},
  });
  // An empty plan is a present value, while a null pool counts as absent. The ASSERT stops the
  // test before the next line would dereference an empty optional.
  auto update = fromJSON<ServiceUsageUpdate>(R"({"id":4,"service":"coder","plan":[],"pool":null})");
  ASSERT_TRUE(update.serviceUsage.plan);
  EXPECT_TRUE(update.serviceUsage.plan->empty());
  EXPECT_FALSE(update.serviceUsage.pool);
  EXPECT_EQ(fromJSON<PlanUsage>(R"({"label":"Day","used":1})").used, 1.0);

  // Writing must put the nested ServiceUsage members straight into the outer object, and the unset
  // resets_at must leave no key. expectWire also reads the text back and compares it with the
  // hand-built value.
  ServiceUsageUpdate built{7, "coder", ServiceUsage{std::vector<PlanUsage>{{"Week", 0.5, std::nullopt}}, UsagePool{"p", "Team"}}};
  expectWire(built, R"({"id":7,"service":"coder","plan":[{"label":"Week","used":0.5}],"pool":{"id":"p","name":"Team"}})");

  // meters keep their order
  auto ab = fromJSON<ServiceUsage>(R"({"plan":[{"label":"a","used":1.0},{"label":"b","used":2.0}]})");
  auto ba = fromJSON<ServiceUsage>(R"({"plan":[{"label":"b","used":2.0},{"label":"a","used":1.0}]})");
  EXPECT_NE(ab, ba);

  // Error paths follow the JSON and not the C++ nesting: a meter without used is reported at
  // plan[0].used, with no step for the serviceUsage member that holds it.
  checkAll<Refusal>({
      {reread<ServiceUsageUpdate>, R"({"service":"coder"})", Kind::keyNotFound, "id"},
      {reread<ServiceUsageUpdate>, R"({"id":4,"service":"coder","plan":{}})", Kind::typeMismatch, "plan"},
      {reread<ServiceUsageUpdate>, R"({"id":4,"service":"coder","plan":[{"label":"a"}]})", Kind::keyNotFound, "plan[0].used"},
      {reread<ServiceUsageUpdate>, R"({"id":4,"service":"coder","pool":{"id":1,"name":"n"}})", Kind::typeMismatch, "pool.id"},
      {reread<ListedServiceUsage>, R"({"plan":[]})", Kind::keyNotFound, "directory_ids"},
  });
}

// JSON has no spelling for NaN or infinity, so writing must throw instead of producing text that
// no reader accepts.
TEST(ServiceUsage, NonFiniteMetersCannotBeWritten) {
  ServiceUsageUpdate update{1, "coder", ServiceUsage{std::vector<PlanUsage>{{"Week", std::nan(""), std::nullopt}}, std::nullopt}};
  EXPECT_THROW(toJSON(update), EncodingError);
  // Changes the meter in place, so the same record is tried once more with infinity.
  update.serviceUsage.plan->front().used = HUGE_VAL;
  EXPECT_THROW(toJSON(update), EncodingError);
}

// In ClientServiceManifest only name is required, functions is a map, and types holds schema
// objects. ClientService differs: functions is a list whose entries carry their own name, and
// types maps to plain strings.
TEST(ClientServices, ManifestsAndInstalledServices) {
  checkAll<Rewrite>({
      {reread<ClientServiceManifest>, R"({"name":"coder"})"},
      {reread<ClientServiceManifest>,
       R"({"name":"coder","description":"Runs sessions","functions":{"add":{"args":{"kind":"ref","name":"Pair"},)"
       R"("returns":{"kind":"number"},"read_only":true}},"types":{"Pair":{"kind":"array","items":{"kind":"number"}}},)"
       R"("modes":[{"identifier":"plan","title":"Plan"}],"models":[{"identifier":"big","title":"Big","efforts":[]}],)"
       R"("directories":["src"]})"},
      {reread<ClientService>,
       R"({"id":1,"client_id":2,"name":"coder","device":"Mac","description":"d","types":{"A":"string"},)"
       R"("functions":[{"name":"f","description":"g","read_only":false}]})"},
  });
  // The of member of a union must be a list, so an object there fails at types.A.of. ClientService
  // has no default for functions: leaving it out fails, even with types present.
  checkAll<Refusal>({
      {reread<ClientServiceManifest>, R"({"description":"Runs sessions"})", Kind::keyNotFound, "name"},
      {reread<ClientServiceManifest>, R"({"name":"coder","types":{"A":{"kind":"union","of":{}}}})", Kind::typeMismatch,
       "types.A.of"},
      {reread<ClientService>, R"({"id":1,"client_id":2,"name":"coder","device":"Mac","description":"d","types":{}})",
       Kind::keyNotFound, "functions"},
  });
}

}  // namespace
