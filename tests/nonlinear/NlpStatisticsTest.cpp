// The statistics of the nonlinear engines: every key of the main set with
// its group, type and initial value, each key fed by its own field and by
// no other, the derived keys, the solver records under their prefixes, the
// DFF summary, and the keys read through a task's statistics action.
#include "nonlinear/MinlpStatistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nonlinear/dff/DffTestBuilder.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/reports/BStatistics.h"
#include "solver/SolverTestSupport.h"
#include "solver/actions/StatsAction.h"

namespace vorlan {
namespace nlp_statistics_test {

// Fills a MinlpContext or a LightDff with known values, lets the write functions turn it into
// keyed attributes, and compares key, type, group and value. The main set is described by one
// table whose rows carry the initial value of a key and, where the key copies a field, a setter
// and the value then expected; keys computed from other fields have no setter and are tested by
// hand. Values are compared as text, so that type and NaN are covered by one equality. The last
// test writes into a task's own attributes and reads them back through BStatistics, the route by
// which a solver's user sees them.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The initial value of "minlp.solinit.builderVal", "minlp.model.objlmin" and
// "minlp.bb.activecuts". It is unequal to itself, so these keys can only be compared through
// text().
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The 32-bit maximum in a 64-bit variable, because the key that starts with it,
// "minlp.bb.flatdepth", is written as an llong.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A value as text, so that NaN compares equal to NaN.
std::string text(const AttributeValue& value) {
  std::ostringstream out;
  // Seventeen significant digits are enough to tell any two different doubles apart, so equal text
  // means equal value. The default of six would make 1/3 and 0.333333 look the same.
  out.precision(17);
  // The type name goes in front of the value, so an Int 1 and an Llong 1 give different texts and
  // a key written with the wrong type fails even when its number is right.
  switch (typeOf(value)) {
    case AttributeType::Bool: out << "bool " << std::get<bool>(value); break;
    case AttributeType::Int: out << "int " << std::get<std::int32_t>(value); break;
    case AttributeType::Llong: out << "llong " << std::get<std::int64_t>(value); break;
    case AttributeType::Double: {
      // The sign of a NaN carries nothing.
      const double d = std::get<double>(value);
      out << "double ";
      // Some libraries print a NaN with its sign as "-nan", and 0/0 may well carry one. Writing
      // the word by hand keeps such a result equal to kNaN.
      if (std::isnan(d)) {
        out << "nan";
      } else {
        // Infinities keep their sign here, so kInf and -kInf stay distinct.
        out << d;
      }
      break;
    }
    // The quotes make an empty string or a trailing blank visible in a failure message.
    case AttributeType::String: out << "string '" << std::get<std::string>(value) << "'"; break;
    // The contents of an array are not printed, so two arrays always compare equal. The keys
    // tested here hold no arrays.
    default: out << "array"; break;
  }
  return out.str();
}

// Naming the alternative keeps the variant from choosing one by conversion. A plain literal 2 is
// an int and could end up as an Int value, whereas the key is an Llong.
AttributeValue llong(std::int64_t v) { return AttributeValue(std::in_place_type<std::int64_t>, v); }
AttributeValue dbl(double v) { return AttributeValue(std::in_place_type<double>, v); }
AttributeValue boolean(bool v) { return AttributeValue(std::in_place_type<bool>, v); }
AttributeValue str(std::string v) { return AttributeValue(std::in_place_type<std::string>, std::move(v)); }

// One key of the main set: its initial value, and (for the keys that copy
// a field) the field it copies, as a setter for a marker value and the
// value the key then shows. `field` names the field so that keys sharing
// one are known.
struct KeyRow {
  // Kept exactly as written by the code under test, including the trailing blank of one key. The
  // group is taken from its second segment by groupOf.
  std::string key;
  // Carries the expected type as well as the value, since the helpers that build it fix the
  // alternative of the variant.
  AttributeValue initial;
  // The member path below the context as text, for example "statistics.time.primal". Two rows with
  // the same path are expected to change together; derived keys leave it empty.
  std::string field;
  // Empty for the derived keys, which is how the field test recognises and skips them. Calling an
  // empty std::function would throw.
  std::function<void(MinlpContext&, std::int64_t)> set;
  // Must be given the same number as `set`: it applies the conversion that the key makes, so that
  // setter and expectation stay side by side in one macro.
  std::function<AttributeValue(std::int64_t)> shown;
};

// The path `f` is used as text and as the member that is assigned, so the name that marks shared
// fields cannot differ from the field really set.
#define KEY_LLONG(k, f, init) \
  KeyRow { k, llong(init), #f, [](MinlpContext& c, std::int64_t v) { c.f = v; }, [](std::int64_t v) { return llong(v); } }
// The added half shows a double that went through an integer: marker 101 is stored as 101.5 and
// must be shown as 101.5.
#define KEY_DOUBLE(k, f, init)                                                                    \
  KeyRow {                                                                                        \
    k, dbl(init), #f, [](MinlpContext& c, std::int64_t v) { c.f = static_cast<double>(v) + 0.5; }, \
        [](std::int64_t v) { return dbl(static_cast<double>(v) + 0.5); }                          \
  }
// The marker is ignored, as a switch has no room for it. The initial value is false, so true is
// the one value that shows a change.
#define KEY_BOOL(k, f, init) \
  KeyRow { k, boolean(init), #f, [](MinlpContext& c, std::int64_t) { c.f = true; }, [](std::int64_t) { return boolean(true); } }
// The marker becomes part of the text, so marker 162 reads "s162". Both string keys start out
// empty.
#define KEY_STRING(k, f)                                                                       \
  KeyRow {                                                                                     \
    k, str(""), #f, [](MinlpContext& c, std::int64_t v) { c.f = "s" + std::to_string(v); },    \
        [](std::int64_t v) { return str("s" + std::to_string(v)); }                            \
  }
// Microseconds in the record, whole milliseconds in the key.
#define KEY_DURATION(k, f, init)                                                                 \
  KeyRow {                                                                                       \
    k, llong(init), #f, [](MinlpContext& c, std::int64_t v) { c.f = v * 1000 + 999; },           \
        [](std::int64_t v) { return llong(v); }                                                  \
  }
// The counters live in the parameter record as unsigned numbers but are shown as signed 64-bit
// values. The cast in the setter matches the first, llong() the second.
#define KEY_COUNTER(k, f, init)                                                                       \
  KeyRow {                                                                                            \
    k, llong(init), #f, [](MinlpContext& c, std::int64_t v) { c.f = static_cast<std::uint64_t>(v); }, \
        [](std::int64_t v) { return llong(v); }                                                       \
  }
// `type` is one of the helper functions above, llong or dbl, which fixes the expected type of the
// key. The values these keys take are worked out in the DerivedKeys test.
#define KEY_DERIVED(k, type, init) \
  KeyRow { k, type(init), "", nullptr, nullptr }

const std::vector<KeyRow>& keyRows() {
  // Built on the first call and then shared. The row index is part of the marker in the field
  // test, and the number of rows is asserted, so a new key needs a row here and a new count there.
  static const std::vector<KeyRow> table = {
      KEY_LLONG("minlp.solinit.builderFeas", statistics.solinit.builderFeas, 2),
      KEY_DOUBLE("minlp.solinit.builderVal", statistics.solinit.builderVal, kNaN),
      KEY_DOUBLE("minlp.primal.zeroPropag", statistics.primal.zeroPropag, kInf),
      KEY_DOUBLE("minlp.primal.roundPropag", statistics.primal.roundPropag, kInf),
      KEY_DOUBLE("minlp.primal.diving", statistics.primal.diving, kInf),
      KEY_DOUBLE("minlp.primal.underCover", statistics.primal.underCover, kInf),
      KEY_DOUBLE("minlp.primal.underCoverDff", statistics.primal.underCoverDff, kInf),
      KEY_DOUBLE("minlp.primal.subDffNlp", statistics.primal.subDffNlp, kInf),
      KEY_DOUBLE("minlp.primal.factoredNlp", statistics.primal.factoredNlp, kInf),
      KEY_DOUBLE("minlp.primal.feasPump", statistics.primal.feasPump, kInf),
      KEY_DOUBLE("minlp.primal.zeroObjDff", statistics.primal.zeroObjDff, kInf),
      KEY_LLONG("minlp.primal.zeroPropagRuns", statistics.primal.zeroPropagRuns, 0),
      KEY_LLONG("minlp.primal.zeroPropagTicks", statistics.primal.zeroPropagTicks, 0),
      KEY_STRING("minlp.primal.underCoverDffStatus ", statistics.primal.underCoverDffStatus),
      KEY_DURATION("minlp.primal.time", statistics.time.primal, 0),
      KEY_LLONG("minlp.model.nz", statistics.model.nz, 0),
      KEY_LLONG("minlp.model.quad2", statistics.model.quad2, 0),
      KEY_LLONG("minlp.model.quad3", statistics.model.quad3, 0),
      KEY_LLONG("minlp.model.objquadsupp", statistics.model.objquadsupp, 0),
      KEY_LLONG("minlp.model.objlinsupp", statistics.model.objlinsupp, 0),
      KEY_LLONG("minlp.model.maxctrsupp", statistics.model.maxctrsupp, 0),
      KEY_LLONG("minlp.model.maxprod", statistics.model.maxprod, 0),
      KEY_LLONG("minlp.model.patterns", statistics.model.patterns, 0),
      KEY_DOUBLE("minlp.model.objdens", statistics.model.objdens, 0),
      KEY_DOUBLE("minlp.model.objlmin", statistics.model.objlmin, kNaN),
      KEY_LLONG("minlp.modelvar.nvar", statistics.modelvar.nvar, 0),
      KEY_LLONG("minlp.modelvar.ivar", statistics.modelvar.ivar, 0),
      KEY_LLONG("minlp.modelvar.iivar", statistics.modelvar.iivar, 0),
      KEY_LLONG("minlp.modelvar.brvar", statistics.modelvar.brvar, -1),
      KEY_LLONG("minlp.modelvar.lpvar", statistics.modelvar.lpvar, -1),
      KEY_LLONG("minlp.modelvar.mipvar", statistics.modelvar.mipvar, -1),
      KEY_LLONG("minlp.modelvar.lprelvar", statistics.modelvar.lprelvar, -1),
      KEY_LLONG("minlp.modelvar.miprelvar", statistics.modelvar.miprelvar, -1),
      KEY_LLONG("minlp.modelvar.nlpfloatvar", statistics.modelvar.nlpfloatvar, -1),
      KEY_LLONG("minlp.modelvar.nlpintvar", statistics.modelvar.nlpintvar, -1),
      KEY_LLONG("minlp.modelvar.maxrel", statistics.modelvar.maxrel, 0),
      KEY_LLONG("minlp.modelvar.maxintctr", statistics.modelvar.maxintctr, 0),
      KEY_DOUBLE("minlp.modelvar.spanL1", statistics.modelvar.spanL1, 0),
      KEY_DOUBLE("minlp.modelvar.intspanLinf", statistics.modelvar.intspanLinf, 0),
      KEY_DOUBLE("minlp.modelvar.quadspanLinf", statistics.modelvar.quadspanLinf, 0),
      KEY_LLONG("minlp.modelctr.lineq", statistics.modelctr.lineq, 0),
      KEY_LLONG("minlp.modelctr.linineq", statistics.modelctr.linineq, 0),
      KEY_LLONG("minlp.modelctr.quadeq", statistics.modelctr.quadeq, 0),
      KEY_LLONG("minlp.modelctr.quadineq", statistics.modelctr.quadineq, 0),
      KEY_LLONG("minlp.modelctr.minmax", statistics.modelctr.minmax, 0),
      KEY_LLONG("minlp.modelctr.exp", statistics.modelctr.exp, 0),
      KEY_LLONG("minlp.modelctr.log", statistics.modelctr.log, 0),
      KEY_LLONG("minlp.modelctr.abs", statistics.modelctr.abs, 0),
      KEY_LLONG("minlp.modelctr.pow", statistics.modelctr.pow, 0),
      KEY_LLONG("minlp.modelctr.evenpow", statistics.modelctr.evenpow, 0),
      KEY_LLONG("minlp.modelctr.maxpow", statistics.modelctr.maxpow, 0),
      KEY_LLONG("minlp.modelctr.sqrt", statistics.modelctr.sqrt, 0),
      KEY_LLONG("minlp.modelctr.oddpow", statistics.modelctr.oddpow, 0),
      KEY_LLONG("minlp.modelctr.trigo", statistics.modelctr.trigo, 0),
      KEY_LLONG("minlp.modelctr.bilin", statistics.modelctr.bilin, 0),
      KEY_LLONG("minlp.modelctr.product", statistics.modelctr.product, 0),
      KEY_LLONG("minlp.modelctr.comp", statistics.modelctr.comp, 0),
      KEY_LLONG("minlp.modelctr.div", statistics.modelctr.div, 0),
      KEY_STRING("minlp.bb.status", statistics.bb.status),
      KEY_LLONG("minlp.bb.nodes", statistics.bb.nodes, 0),
      KEY_LLONG("minlp.bb.relax", statistics.bb.relax, 0),
      KEY_DERIVED("minlp.bb.cost", llong, 0),
      KEY_LLONG("minlp.bb.depth", statistics.bb.depth, 0),
      KEY_LLONG("minlp.bb.branchings", statistics.bb.branchings, 0),
      KEY_LLONG("minlp.bb.maxdive", statistics.bb.maxdive, 0),
      KEY_LLONG("minlp.bb.flatdepth", statistics.bb.flatdepth, kInt32Max),
      KEY_LLONG("minlp.bb.defaultbr", statistics.bb.defaultbr, 0),
      KEY_LLONG("minlp.bb.solverfails", statistics.bb.solverfails, 0),
      KEY_LLONG("minlp.bb.infeas.fbbt", statistics.bb.infeasFbbt, 0),
      KEY_LLONG("minlp.bb.infeas.solver", statistics.bb.infeasSolver, 0),
      KEY_LLONG("minlp.bb.infeas.br", statistics.bb.infeasBr, 0),
      KEY_LLONG("minlp.bb.feasible", statistics.bb.feasible, 0),
      KEY_LLONG("minlp.bb.subopt", statistics.bb.subopt, 0),
      KEY_LLONG("minlp.bb.isolated", statistics.bb.isolated, 0),
      KEY_DERIVED("minlp.bb.activecuts", dbl, kNaN),
      KEY_BOOL("minlp.rootnode.solved", statistics.rootnode.solved, 0),
      KEY_LLONG("minlp.rootnode.iters", statistics.rootnode.iters, 0),
      KEY_DOUBLE("minlp.rootnode.lb", statistics.rootnode.lb, -1e250),
      KEY_DOUBLE("minlp.rootnode.relax", statistics.rootnode.relax, -1e250),
      KEY_DOUBLE("minlp.rootnode.activecuts", statistics.rootnode.activecuts, 0),
      KEY_COUNTER("minlp.mip.solves", parameters.runCount, 0),
      KEY_COUNTER("minlp.mip.iters", parameters.totalSimplexIterations, 0),
      KEY_COUNTER("minlp.mip.nz", parameters.matrixEntries, 0),
      KEY_COUNTER("minlp.mip.nvar", parameters.columnCount, 0),
      KEY_COUNTER("minlp.mip.nctr", parameters.rowCount, 0),
      KEY_COUNTER("minlp.mip.incons", parameters.mipInconsistencies, 0),
      KEY_COUNTER("minlp.mip.accepted", parameters.mipAcceptedInconsistencies, 0),
      KEY_COUNTER("minlp.mip.undetected", parameters.mipUndetectedInconsistencies, 0),
      KEY_COUNTER("minlp.mip.bb.nodes", parameters.totalMipNodes, 0),
      KEY_DOUBLE("minlp.mip.pdi", parameters.lastPrimalDualIntegral, 0),
      KEY_DURATION("minlp.time.minlp", statistics.time.minlp, 0),
      KEY_DURATION("minlp.time.extract", statistics.time.extract, 0),
      KEY_DURATION("minlp.time.presolve", statistics.time.presolve, 0),
      KEY_DURATION("minlp.time.fbbt", statistics.time.fbbt, 0),
      KEY_DURATION("minlp.time.fbbtMaxRoot", statistics.time.fbbtMaxRoot, 0),
      KEY_DURATION("minlp.time.dbbt", statistics.time.dbbt, 0),
      KEY_DURATION("minlp.time.abbt", statistics.time.abbt, 0),
      KEY_DURATION("minlp.time.abbtObj", statistics.time.abbtObj, 0),
      KEY_DURATION("minlp.time.root", statistics.time.root, 0),
      KEY_DURATION("minlp.time.conv", statistics.time.conv, 0),
      KEY_DURATION("minlp.time.bb", statistics.time.bb, 0),
      KEY_DURATION("minlp.time.bbbbt", statistics.time.bbbbt, 0),
      KEY_DURATION("minlp.time.relax", statistics.time.relax, 0),
      KEY_DURATION("minlp.time.bbsolver", statistics.time.bbsolver, 0),
      KEY_DURATION("minlp.time.primal", statistics.time.primal, 0),
      KEY_DURATION("minlp.time.undercover", statistics.time.undercover, 0),
      KEY_DURATION("minlp.time.undercoverdff", statistics.time.undercoverdff, 0),
      KEY_DURATION("minlp.time.subdffnlp", statistics.time.subdffnlp, 0),
      KEY_DURATION("minlp.time.factorednlp", statistics.time.factorednlp, 0),
      KEY_DURATION("minlp.time.zeropropag", statistics.time.zeropropag, 0),
      KEY_DURATION("minlp.time.roundpropag", statistics.time.roundpropag, 0),
      KEY_DURATION("minlp.time.basicdiving", statistics.time.basicdiving, 0),
      KEY_DURATION("minlp.time.feaspump", statistics.time.feaspump, 0),
      KEY_DURATION("minlp.time.maxnode", statistics.time.maxnode, 0),
      KEY_DOUBLE("minlp.errors.kktneggap", statistics.errors.kktneggap, 0),
      KEY_DOUBLE("minlp.errors.kktdualgap", statistics.errors.kktdualgap, 0),
      KEY_DOUBLE("minlp.errors.kktstatio", statistics.errors.kktstatio, 0),
      KEY_DOUBLE("minlp.errors.kktfeas", statistics.errors.kktfeas, 0),
      KEY_DOUBLE("minlp.errors.kktcompl", statistics.errors.kktcompl, 0),
      KEY_DOUBLE("minlp.errors.convexity", statistics.errors.convexity, 0),
      KEY_DOUBLE("minlp.errors.reinjMax", statistics.errors.reinjMax, 0),
      KEY_DOUBLE("minlp.errors.reinjNb", statistics.errors.reinjNb, 0),
      KEY_DOUBLE("minlp.errors.reinjWeird", statistics.errors.reinjWeird, 0),
      KEY_DOUBLE("minlp.errors.reinjObj", statistics.errors.reinjObj, 0),
      KEY_DOUBLE("minlp.errors.presolveFix", statistics.errors.presolveFix, 0),
      KEY_DOUBLE("minlp.errors.dbbtFix", statistics.errors.dbbtFix, 0),
      KEY_LLONG("minlp.presolve.nzi", statistics.presolve.nzi, 0),
      KEY_LLONG("minlp.presolve.nfix", statistics.presolve.nfix, 0),
      KEY_LLONG("minlp.presolve.nctr", statistics.presolve.nctr, 0),
      KEY_LLONG("minlp.presolve.nchg", statistics.presolve.nchg, 0),
      KEY_LLONG("minlp.presolve.npiv2", statistics.presolve.npiv2, 0),
      KEY_LLONG("minlp.presolve.nmma", statistics.presolve.nmma, 0),
      KEY_LLONG("minlp.presolve.ndup", statistics.presolve.ndup, 0),
      KEY_LLONG("minlp.presolve.ndis", statistics.presolve.ndis, 0),
      KEY_LLONG("minlp.presolve.nslack", statistics.presolve.nslack, 0),
      KEY_LLONG("minlp.presolve.nslock", statistics.presolve.nslock, 0),
      KEY_LLONG("minlp.presolve.nagg", statistics.presolve.nagg, 0),
      KEY_LLONG("minlp.presolve.nlin", statistics.presolve.nlin, 0),
      KEY_LLONG("minlp.presolve.nimplmm", statistics.presolve.nimplmm, 0),
      KEY_LLONG("minlp.presolve.nboolrel", statistics.presolve.nboolrel, 0),
      KEY_LLONG("minlp.presolve.2x2block", statistics.presolve.block2x2, 0),
      KEY_LLONG("minlp.presolve.npass", statistics.presolve.npass, 0),
      KEY_LLONG("minlp.presolve.objvar", statistics.presolve.objvar, 0),
      KEY_DOUBLE("minlp.presolve.maxpiv", statistics.presolve.maxpiv, 0),
      KEY_DOUBLE("minlp.presolve.bound", statistics.presolve.bound, -1e250),
      KEY_LLONG("minlp.conv.nconv", statistics.conv.nconv, 0),
      KEY_LLONG("minlp.conv.npen", statistics.conv.npen, 0),
      KEY_DERIVED("minlp.conv.quadspanLinf", dbl, 0),
      KEY_LLONG("minlp.fbbt.ticks", statistics.fbbt.ticks, 0),
      KEY_LLONG("minlp.fbbt.dbbtTicks", statistics.fbbt.dbbtTicks, 0),
      KEY_LLONG("minlp.fbbt.dbbtMaxT", statistics.fbbt.dbbtMaxT, 0),
      KEY_LLONG("minlp.fbbt.dbbtFixedRoot", statistics.fbbt.dbbtFixedRoot, 0),
      KEY_LLONG("minlp.fbbt.dbbtFixed", statistics.fbbt.dbbtFixed, 0),
      KEY_LLONG("minlp.abbt.ticks", statistics.abbt.ticks, 0),
      KEY_LLONG("minlp.abbt.nbTight", statistics.abbt.nbTight, 0),
      KEY_DOUBLE("minlp.abbt.maxSuccT", statistics.abbt.maxSuccT, 0),
      KEY_DOUBLE("minlp.abbt.maxFailT", statistics.abbt.maxFailT, 0),
      KEY_DOUBLE("minlp.abbt.totSuccT", statistics.abbt.totSuccT, 0),
      KEY_DOUBLE("minlp.abbt.totFailT", statistics.abbt.totFailT, 0),
      KEY_DOUBLE("minlp.abbt.nbSuccP", statistics.abbt.nbSuccP, 0),
      KEY_DOUBLE("minlp.abbt.nbFailP", statistics.abbt.nbFailP, 0),
      KEY_LLONG("minlp.obbt.nvar", statistics.obbt.nvar, 0),
      KEY_LLONG("minlp.obbt.nctr", statistics.obbt.nctr, 0),
      KEY_LLONG("minlp.obbt.nz", statistics.obbt.nz, 0),
      KEY_LLONG("minlp.obbt.filterT", statistics.obbt.filterT, 0),
      KEY_LLONG("minlp.obbt.filterS", statistics.obbt.filterS, 0),
      KEY_LLONG("minlp.obbt.nbFilteredBnd", statistics.obbt.nbFilteredBnd, 0),
      KEY_LLONG("minlp.obbt.optT", statistics.obbt.optT, 0),
      KEY_LLONG("minlp.obbt.optS", statistics.obbt.optS, 0),
      KEY_LLONG("minlp.obbt.nbSuccS", statistics.obbt.nbSuccS, 0),
      KEY_LLONG("minlp.obbt.nbFailS", statistics.obbt.nbFailS, 0),
      KEY_LLONG("minlp.obbt.maxSuccT", statistics.obbt.maxSuccT, 0),
      KEY_LLONG("minlp.obbt.maxFailT", statistics.obbt.maxFailT, 0),
      KEY_LLONG("minlp.obbt.totSuccT", statistics.obbt.totSuccT, 0),
      KEY_LLONG("minlp.obbt.totFailT", statistics.obbt.totFailT, 0),
  };
  return table;
}

#undef KEY_LLONG
#undef KEY_DOUBLE
#undef KEY_BOOL
#undef KEY_STRING
#undef KEY_DURATION
#undef KEY_COUNTER
#undef KEY_DERIVED

// The group of a key "minlp.<group>.<name>".
std::string groupOf(const std::string& key) {
  // Expects at least two dots in the key. In "minlp.bb.infeas.fbbt" the first dot is at 5, so the
  // group starts at 6.
  const std::size_t start = key.find('.') + 1;
  // Takes the text up to the next dot only: from 6 to the dot at 8 gives "bb", and the rest,
  // "infeas.fbbt", remains part of the name.
  return key.substr(start, key.find('.', start) - start);
}

TEST(NlpStatisticsTest, AFreshContextWritesEveryKeyWithItsGroupTypeAndInitialValue) {
  const MinlpContext context;
  BMapAttributes attributes(nullptr);
  writeMinlpStatistics(context, attributes);
  // The count is asserted for the table and then expected for the container. As each row is also
  // looked up below, a key that is written but has no row would show as a difference in size.
  ASSERT_EQ(keyRows().size(), 175u);
  EXPECT_EQ(attributes.size(), 175u);
  for (const KeyRow& row : keyRows()) {
    // Stops the test before entry() is called with a key that is not there. The quotes in the
    // message show a stray blank.
    ASSERT_TRUE(attributes.isDefined(row.key)) << "'" << row.key << "'";
    const ParameterEntry& entry = attributes.entry(row.key);
    EXPECT_EQ(text(entry.currentValue), text(row.initial)) << row.key;
    // The writer stores the value as the default too, so current and default agree even for a key
    // that was never changed by a run.
    EXPECT_EQ(text(entry.defaultValue), text(row.initial)) << row.key;
    EXPECT_EQ(entry.type, typeOf(row.initial)) << row.key;
    EXPECT_EQ(entry.category, groupOf(row.key)) << row.key;
    EXPECT_FALSE(entry.readOnly) << row.key;
  }
  // The key's trailing blank belongs to it.
  EXPECT_TRUE(attributes.isDefined("minlp.primal.underCoverDffStatus "));
  // Lookup takes the key literally and trims nothing, so a reader has to ask for it with the
  // blank.
  EXPECT_FALSE(attributes.isDefined("minlp.primal.underCoverDffStatus"));
}

TEST(NlpStatisticsTest, EachKeyShowsItsOwnFieldAndNoOther) {
  const std::vector<KeyRow>& rows = keyRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KeyRow& changed = rows[i];
    // Derived keys have no field of their own to set.
    if (!changed.set) continue;
    // A new context for each row, so that the marker of the row before is gone and the other keys
    // are back at their initial values.
    MinlpContext context;
    // Markers run from 100 upwards, one per row, and match none of the initial values in the
    // table. A shown marker therefore cannot be mistaken for an untouched key.
    const std::int64_t marker = 100 + static_cast<std::int64_t>(i);
    changed.set(context, marker);
    BMapAttributes attributes(nullptr);
    writeMinlpStatistics(context, attributes);
    for (const KeyRow& row : rows) {
      // Derived keys may move along with a field that feeds them: setting
      // statistics.modelvar.quadspanLinf also changes "minlp.conv.quadspanLinf". They are left out
      // here so that the test speaks of plain copies only.
      if (!row.set) continue;
      // Rows are matched by field and not by key. Row 14, "minlp.primal.time", sets
      // statistics.time.primal to 114 * 1000 + 999 = 114999 microseconds, so both it and
      // "minlp.time.primal" must show 114, while the other copied keys stay at their initial
      // values.
      const std::string expected = text(row.field == changed.field ? row.shown(marker) : row.initial);
      EXPECT_EQ(text(attributes.entry(row.key).currentValue), expected)
          << row.key << " after setting " << changed.field << " for " << changed.key;
    }
  }
}

TEST(NlpStatisticsTest, DurationsAreTruncatedToMilliseconds) {
  struct Case {
    std::int64_t microseconds, milliseconds;
  };
  // The cases sit on both sides of a whole millisecond: 1999 gives 1 and 2000 gives 2, so rounding
  // to nearest would fail.
  const Case cases[] = {{0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {2000, 2}, {123456789, 123456}};
  for (const Case& c : cases) {
    // The conversion is checked on its own first and then through the keys, which tells a wrong
    // division from a key that does not use it.
    EXPECT_EQ(reportedMilliseconds(c.microseconds), c.milliseconds) << c.microseconds;
    MinlpContext context;
    context.statistics.time.bb = c.microseconds;
    context.statistics.time.primal = c.microseconds;
    BMapAttributes attributes(nullptr);
    writeMinlpStatistics(context, attributes);
    EXPECT_EQ(attributes.getLlong("minlp.time.bb"), c.milliseconds) << c.microseconds;
    // One field behind two keys.
    EXPECT_EQ(attributes.getLlong("minlp.time.primal"), c.milliseconds) << c.microseconds;
    // The same duration is published in the group of the primal heuristics and in that of the
    // times, so a change of unit has to reach both.
    EXPECT_EQ(attributes.getLlong("minlp.primal.time"), c.milliseconds) << c.microseconds;
  }
}

TEST(NlpStatisticsTest, DerivedKeys) {
  // The first four members feed the sums and the quotient, `quadspan` is copied to two keys, and
  // the last two are the results expected for "minlp.bb.cost" and "minlp.bb.activecuts".
  struct Case {
    std::int64_t dualIters;
    std::uint64_t simplexIters;
    std::int64_t cutsSum, cutsSamples;
    double quadspan;
    std::int64_t cost;
    double activecuts;
  };
  // The cost is the sum of both iteration counts, 40 + 2 = 42, and its last case does not fit in
  // 32 bits. The cuts are averaged in floating point, 10 / 4 = 2.5, and with no samples the
  // division follows IEEE rules: 9 / 0 is infinity, -4 / 0 is minus infinity.
  const Case cases[] = {
      {0, 0, 0, 0, 0.0, 0, kNaN},          // no sample yet: 0/0
      {5, 7, 9, 0, 1.5, 12, kInf},         // a zero divisor, stored as it comes
      {-3, 0, -4, 0, -2.0, -3, -kInf},
      {40, 2, 10, 4, 0.25, 42, 2.5},
      {0, 1000000000000ull, 1, 3, 7.0, 1000000000000, 1.0 / 3.0},
  };
  for (const Case& c : cases) {
    MinlpContext context;
    // The two halves of the cost come from different records, the statistics and the parameters,
    // and differ in signedness. The case with -3 and 0 shows that the sum is taken as a signed
    // number.
    context.statistics.dual.iters = c.dualIters;
    context.parameters.totalSimplexIterations = c.simplexIters;
    context.statistics.bb.activeCutsSum = c.cutsSum;
    context.statistics.bb.activeCutsSamples = c.cutsSamples;
    context.statistics.modelvar.quadspanLinf = c.quadspan;
    BMapAttributes attributes(nullptr);
    writeMinlpStatistics(context, attributes);
    EXPECT_EQ(attributes.getLlong("minlp.bb.cost"), c.cost) << c.dualIters << " + " << c.simplexIters;
    // Compared as text because the first case expects NaN, for which EXPECT_EQ on doubles would
    // fail.
    EXPECT_EQ(text(dbl(attributes.getDouble("minlp.bb.activecuts"))), text(dbl(c.activecuts)))
        << c.cutsSum << " / " << c.cutsSamples;
    EXPECT_EQ(attributes.getDouble("minlp.conv.quadspanLinf"), c.quadspan);
    EXPECT_EQ(attributes.getDouble("minlp.modelvar.quadspanLinf"), c.quadspan);
    // The simplex count is also published alone, so a reader who adds "minlp.mip.iters" to the
    // cost counts it twice.
    EXPECT_EQ(attributes.getLlong("minlp.mip.iters"), static_cast<std::int64_t>(c.simplexIters));
  }
}

TEST(NlpStatisticsTest, WritingAgainReplacesTheEntries) {
  MinlpContext context;
  BMapAttributes attributes(nullptr);
  // A key that no writer knows. It must still be there at the end, which shows that the writers
  // replace their own entries and do not clear the container.
  attributes.addLlong("other", 3);
  writeMinlpStatistics(context, attributes);
  writeDffSolverStatistics(context.statistics.primaldff, attributes, "primaldff");
  // Taken after both writers have run once, so any growth after the second round means that an
  // entry was added instead of replaced.
  const std::size_t size = attributes.size();
  context.statistics.bb.nodes = 17;
  context.statistics.bb.status = "OPT";
  context.statistics.primaldff.iters = 4;
  context.parameters.runCount = 6;
  writeMinlpStatistics(context, attributes);
  writeDffSolverStatistics(context.statistics.primaldff, attributes, "primaldff");
  EXPECT_EQ(attributes.size(), size);
  EXPECT_EQ(attributes.getLlong("minlp.bb.nodes"), 17);
  EXPECT_EQ(attributes.getString("minlp.bb.status"), "OPT");
  // The prefix passed as "primaldff" lands between "minlp." and the name of the counter, so this
  // key belongs to the solver record and not to the main set.
  EXPECT_EQ(attributes.getLlong("minlp.primaldff.iters"), 4);
  EXPECT_EQ(attributes.getLlong("minlp.mip.solves"), 6);
  EXPECT_EQ(attributes.getLlong("other"), 3);
  // The second write moves the default along with the value: it is 17, not the 0 of the first
  // write. The default of a statistic therefore does not tell where it started.
  EXPECT_EQ(attributes.entry("minlp.bb.nodes").defaultValue, llong(17));
}

TEST(NlpStatisticsTest, InitialValuesOfTheRecordsOutsideTheKeys) {
  const MinlpStatistics statistics;
  for (const DffSolverStatistics* r : {&statistics.primalfm, &statistics.primaldff, &statistics.dual}) {
    EXPECT_TRUE(r->name.empty());
    // One sum covers the seven counters of a record. They are expected to be zero each, and a
    // single nonzero one makes the sum differ.
    EXPECT_EQ(r->iters + r->feval + r->geval + r->heval + r->hveval + r->linsolve + r->fails, 0);
    for (double fd : {r->fdGrad, r->fdGradNorm1, r->fdJac, r->fdJacNorm1, r->fdHess, r->fdHessNorm1}) {
      // These fields start at -1 and not at 0, so a record that was never filled can be told from
      // one that holds a measured zero.
      EXPECT_EQ(fd, -1.0);
    }
  }
  // These two have no key of their own; they appear only as the quotient behind
  // "minlp.bb.activecuts".
  EXPECT_EQ(statistics.bb.activeCutsSum, 0);
  EXPECT_EQ(statistics.bb.activeCutsSamples, 0);
  // Construction time on the statistics clock.
  EXPECT_EQ(statistics.startTime % 1000, 0);
  // The record was built before this reading of the same clock, hence at most equal. Equality is
  // common, as both are cut to whole milliseconds.
  EXPECT_LE(statistics.startTime, statisticsClockMicroseconds());
}

TEST(NlpStatisticsTest, TheClockCountsWholeMillisecondsInMicroseconds) {
  const std::int64_t before = statisticsClockMicroseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::int64_t after = statisticsClockMicroseconds();
  EXPECT_EQ(before % 1000, 0);
  EXPECT_EQ(after % 1000, 0);
  // The sleep lasts at least 30 ms, and one millisecond is allowed for the rounding of the two
  // readings. A clock that counted in milliseconds would give about 30 and fail.
  EXPECT_GE(after - before, 29000);
  // The bound of 30 seconds leaves room for a busy machine. A clock in nanoseconds would already
  // reach 30000000 during the sleep and fail.
  EXPECT_LT(after - before, 30000000);
}

// The keys of one solver record, in writing order.
const std::vector<std::string> kSolverKeys = {"name",   "iters",         "feval",  "geval",        "heval",
                                              "hveval", "linsolve",      "fails",  "fd.grad",      "fd.grad.norm1",
                                              "fd.jac", "fd.jac.norm1",  "fd.hess", "fd.hess.norm1"};

TEST(NlpStatisticsTest, SolverRecordsGoUnderTheirPrefix) {
  DffSolverStatistics record;
  // Every field from here on gets a different value, so two counters written under each other's
  // keys would be noticed.
  record.name = "NLP Ipm Solver";
  record.iters = 11;
  record.feval = 12;
  record.geval = 13;
  record.heval = 14;
  record.hveval = 15;
  record.linsolve = 16;
  record.fails = 17;
  record.fdGrad = 0.5;
  record.fdGradNorm1 = 1.5;
  record.fdJac = 2.5;
  record.fdJacNorm1 = 3.5;
  record.fdHess = 4.5;
  record.fdHessNorm1 = 5.5;
  // Listed in the order of kSolverKeys, because both are read with the same index below. A new
  // counter has to go into both lists at the same place.
  const std::vector<AttributeValue> expected = {str("NLP Ipm Solver"), llong(11), llong(12), llong(13), llong(14),
                                                llong(15), llong(16), llong(17), dbl(0.5), dbl(1.5), dbl(2.5),
                                                dbl(3.5), dbl(4.5), dbl(5.5)};
  for (const std::string prefix : {"primalfm", "primaldff", "dual"}) {
    BMapAttributes attributes(nullptr);
    writeDffSolverStatistics(record, attributes, prefix);
    // An assertion, since the loop below indexes `names` and must not run past its end when a key
    // is missing.
    ASSERT_EQ(attributes.size(), kSolverKeys.size());
    std::vector<std::string> names;
    attributes.getNames(names);
    for (std::size_t k = 0; k < kSolverKeys.size(); ++k) {
      const std::string key = "minlp." + prefix + "." + kSolverKeys[k];
      // Compares position as well as name: getNames has to return the keys in the order in which
      // they were written.
      EXPECT_EQ(names[k], key);
      ASSERT_TRUE(attributes.isDefined(key)) << key;
      EXPECT_EQ(text(attributes.entry(key).currentValue), text(expected[k])) << key;
      // The prefix doubles as the group, so each solver's counters are listed apart from the
      // others although their last segments are the same.
      EXPECT_EQ(attributes.getCategory(key), prefix) << key;
    }
  }
}

// What the continuous task writes at the end of a run: the main set, the
// primal DFF solver under "primaldff", then the DFF summary.
void writeAsTheContinuousTask(const MinlpContext& context, const LightDff& dff, BMapAttributes& attributes) {
  // The three writers use separate groups, so none replaces a key of another: 175 main keys, 14 of
  // the solver record and 13 of the summary.
  writeMinlpStatistics(context, attributes);
  writeDffSolverStatistics(context.statistics.primaldff, attributes, "primaldff");
  writeDffStatistics(attributes, dff);
}

// Builds nine nodes: three variables, one constant, a sum, a product and three relations. The
// caller owns the result. The two flags change only what the summary should notice, the direction
// of the first objective and the type of the third variable.
std::unique_ptr<LightDff> smallModel(bool minimise, bool withInteger) {
  using dff_test_builder::DffTestBuilder;
  DffTestBuilder b;
  const auto x = b.floatVar(0, 4);
  const auto y = b.floatVar(-1, 1);
  // An integer here raises "minlp.dff.ivar" from 0 to 1 and turns "minlp.dff.smooth" to false;
  // node and link counts stay the same.
  const auto z = withInteger ? b.intVar(0, 3) : b.floatVar(0, 3);
  const auto sum = b.add(DffNodeType::Sum, {x, y, z}, {0.0});
  const auto prod = b.add(DffNodeType::Prod, {x, y}, {1.0});
  const auto two = b.constant(2.0);
  const auto eq = b.add(DffNodeType::Eq, {sum, two});
  const auto leq = b.add(DffNodeType::Leq, {prod, two});
  const auto geq = b.add(DffNodeType::Geq, {x, y});
  b.constraint(eq);
  b.constraint(leq);
  b.constraint(geq);
  // The order of the two objectives matters, as the summary takes its direction from this first
  // one.
  b.objective(sum, minimise);
  // Always minimised, so the case with a maximised first objective shows that the second does not
  // influence "minlp.dff.min".
  b.objective(prod, true);
  return b.build();
}

TEST(NlpStatisticsTest, TheDffSummaryCountsTheModel) {
  struct Case {
    bool minimise, withInteger;
    // Status 0 reads "convex" and 1 reads "inconclusive". The cases with 2 and 7 show that other
    // numbers share one placeholder text.
    std::uint32_t convexity, convexityFixed;
    double min;
    std::int64_t ivar;
    bool smooth;
    const char* convexityName;
    const char* convexityFixedName;
  };
  const Case cases[] = {
      {true, false, 0, 1, 1.0, 0, true, "convex", "inconclusive"},
      {false, false, 1, 0, -1.0, 0, true, "inconclusive", "convex"},
      {true, true, 2, 2, 1.0, 1, false, "XXXXXXXXXXX", "XXXXXXXXXXX"},
      {false, true, 7, 0, -1.0, 1, false, "XXXXXXXXXXX", "convex"},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<LightDff> dff = smallModel(c.minimise, c.withInteger);
    // Set by hand after the build, so no convexity analysis is needed: the writer only has to
    // translate the two numbers. The first two cases swap 0 and 1 between the fields to show that
    // they are not mixed up.
    dff->convexityStatus = c.convexity;
    dff->convexityStatusFixedIntegers = c.convexityFixed;
    BMapAttributes attributes(nullptr);
    writeDffStatistics(attributes, *dff);
    EXPECT_EQ(attributes.size(), 13u);
    // The direction is stored as a number, 1.0 for minimising and -1.0 for maximising.
    EXPECT_EQ(attributes.getDouble("minlp.dff.min"), c.min);
    EXPECT_EQ(attributes.getLlong("minlp.dff.nvar"), 3);
    EXPECT_EQ(attributes.getLlong("minlp.dff.ivar"), c.ivar);
    EXPECT_EQ(attributes.getLlong("minlp.dff.nctr"), 3);
    EXPECT_EQ(attributes.getLlong("minlp.dff.eq"), 1);
    // Both the Leq and the Geq node count as inequalities, and together with the one equality they
    // make up the three constraints.
    EXPECT_EQ(attributes.getLlong("minlp.dff.ineq"), 2);
    EXPECT_EQ(attributes.getLlong("minlp.dff.nobj"), 2);
    EXPECT_EQ(attributes.getLlong("minlp.dff.nodes"), 9);
    // Operand links: 3 + 2 + 2 + 2 + 2.
    EXPECT_EQ(attributes.getLlong("minlp.dff.links"), 11);
    // Ranks: variables and the constant 0, sum and product 1, constraints 2.
    EXPECT_EQ(attributes.getLlong("minlp.dff.ranks"), 3);
    EXPECT_EQ(attributes.getBool("minlp.dff.smooth"), c.smooth);
    EXPECT_EQ(attributes.getString("minlp.dff.convexity"), c.convexityName);
    EXPECT_EQ(attributes.getString("minlp.dff.convexityFixedInts"), c.convexityFixedName);
    for (const char* key : {"minlp.dff.min", "minlp.dff.nvar", "minlp.dff.smooth", "minlp.dff.convexity"}) {
      EXPECT_EQ(attributes.getCategory(key), "dff") << key;
    }
    EXPECT_EQ(attributes.getType("minlp.dff.nodes"), AttributeType::Llong);
    EXPECT_EQ(attributes.getType("minlp.dff.min"), AttributeType::Double);
  }
}

TEST(NlpStatisticsTest, AModelWithoutObjectiveReadsAsNotMinimised) {
  dff_test_builder::DffTestBuilder b;
  b.floatVar(0, 1);
  const std::unique_ptr<LightDff> dff = b.build();
  BMapAttributes attributes(nullptr);
  writeDffStatistics(attributes, *dff);
  // A missing objective gives the same -1.0 as a maximised one. Only "minlp.dff.nobj", which is 0
  // here, tells the two apart.
  EXPECT_EQ(attributes.getDouble("minlp.dff.min"), -1.0);
  EXPECT_EQ(attributes.getLlong("minlp.dff.nobj"), 0);
}

TEST(NlpStatisticsTest, ReformulationKeys) {
  BMapAttributes attributes(nullptr);
  // Three different numbers, so that arguments passed on in the wrong order would show up under
  // the wrong keys.
  writeReformulationStatistics(attributes, 3, 4, 5);
  EXPECT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes.getLlong("minlp.reformulation.routing.nbHeterogeneousPb"), 3);
  EXPECT_EQ(attributes.getLlong("minlp.reformulation.routing.nbHomogeneousPb"), 4);
  EXPECT_EQ(attributes.getLlong("minlp.reformulation.routing.nbPermutationPb"), 5);
  // The group is the second segment alone; "routing" stays in the name and does not become a group
  // of its own.
  EXPECT_EQ(attributes.getCategory("minlp.reformulation.routing.nbPermutationPb"), "reformulation");
  // The main set has none of them.
  BMapAttributes main(nullptr);
  // These keys come from a separate call, so a reader has to expect them to be undefined when only
  // the main set was written.
  writeMinlpStatistics(MinlpContext(), main);
  EXPECT_FALSE(main.isDefined("minlp.reformulation.routing.nbHeterogeneousPb"));
}

// A task that publishes its statistics attributes through the statistics
// action, as the engines' tasks do.
class PublishingTask : public StatsAction {
public:
  // Hands out a reference to the task's own member, so the task has to outlive whoever reads
  // through it.
  BAttributes& statistics() override { return statistics_; }
  // Gives the test the concrete type, which the write functions take, while the action shows only
  // the base class.
  BMapAttributes& attributes() { return statistics_; }

private:
  BMapAttributes statistics_{nullptr};
};

// The solver's side: the statistics of every task that has the action.
struct TaskSource : StatisticsSource {
  // Not owned: the tasks belong to the test and must live as long as the source is asked for
  // statistics.
  std::vector<StatsAction*> tasks;
  void taskStatistics(std::vector<BAttributes*>& containers) const override {
    // The list is rebuilt on each call, so a container passed in twice does not name the same task
    // twice.
    containers.clear();
    for (StatsAction* task : tasks) containers.push_back(&task->statistics());
  }
  std::int32_t runningTime() const override { return 0; }
};

TEST(NlpStatisticsTest, TheKeysAreReadableThroughTheSolversStatistics) {
  MinlpContext context;
  context.statistics.primaldff.name = "NLP Ipm Solver";
  context.statistics.primaldff.iters = 23;
  context.statistics.bb.status = "OPT";
  context.statistics.time.minlp = 4321000;
  context.parameters.runCount = 2;
  context.parameters.lastPrimalDualIntegral = 0.75;
  // Maximised and without integers: hence the -1.0 and the true for "smooth" below. The convexity
  // status is left as the builder made it, and reads as "inconclusive".
  const std::unique_ptr<LightDff> dff = smallModel(false, false);
  PublishingTask task;
  writeAsTheContinuousTask(context, *dff, task.attributes());
  TaskSource source;
  source.tasks = {&task};
  TestSolver solver;
  // Declared last on purpose of lifetime: the task, the source and the solver it reads from are
  // destroyed after it.
  BStatistics statistics(solver, &source);

  EXPECT_EQ(statistics.getLlong("minlp.dff.nvar"), 3);
  EXPECT_EQ(statistics.getLlong("minlp.dff.nctr"), 3);
  EXPECT_EQ(statistics.getDouble("minlp.dff.min"), -1.0);
  EXPECT_TRUE(statistics.getBool("minlp.dff.smooth"));
  EXPECT_EQ(statistics.getString("minlp.dff.convexity"), "inconclusive");
  EXPECT_EQ(statistics.getString("minlp.primaldff.name"), "NLP Ipm Solver");
  EXPECT_EQ(statistics.getLlong("minlp.primaldff.iters"), 23);
  // A field the test never set. Its initial -1 passes through the whole chain unchanged.
  EXPECT_EQ(statistics.getDouble("minlp.primaldff.fd.hess.norm1"), -1.0);
  EXPECT_EQ(statistics.getString("minlp.bb.status"), "OPT");
  // 4321000 microseconds were stored, and the solver's side already sees whole milliseconds.
  EXPECT_EQ(statistics.getLlong("minlp.time.minlp"), 4321);
  EXPECT_EQ(statistics.getLlong("minlp.mip.solves"), 2);
  EXPECT_EQ(statistics.getDouble("minlp.mip.pdi"), 0.75);
  EXPECT_EQ(statistics.getLlong("minlp.solinit.builderFeas"), 2);
  EXPECT_EQ(statistics.getType("minlp.modelvar.brvar"), AttributeType::Llong);
  EXPECT_EQ(statistics.getCategory("minlp.primaldff.iters"), "primaldff");
  // Every key of the main set must be reachable this way, not just the ones looked at above.
  for (const KeyRow& row : keyRows()) EXPECT_TRUE(statistics.isDefined(row.key)) << row.key;
  // The continuous task writes its own solver's record only.
  for (const std::string& key : kSolverKeys) {
    EXPECT_TRUE(statistics.isDefined("minlp.primaldff." + key)) << key;
    // The context holds records for the other two solvers as well, but without a call of
    // writeDffSolverStatistics for them their keys stay undefined. Code that reads statistics has
    // to check isDefined before it asks for them.
    EXPECT_FALSE(statistics.isDefined("minlp.primalfm." + key)) << key;
    EXPECT_FALSE(statistics.isDefined("minlp.dual." + key)) << key;
  }
}

}  // namespace nlp_statistics_test
}  // namespace vorlan
