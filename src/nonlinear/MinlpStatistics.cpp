#include "nonlinear/MinlpStatistics.h"

#include <chrono>

#include "nonlinear/dff/DffStructure.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/attributes/BMapAttributes.h"

namespace vorlan {

namespace {

std::int64_t counterAsLlong(std::uint64_t counter) { return static_cast<std::int64_t>(counter); }

}  // namespace

std::int64_t statisticsClockMicroseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * 1000;
}

MinlpStatistics::MinlpStatistics() : startTime(statisticsClockMicroseconds()) {}

const char* convexityVerdictName(std::uint32_t verdict) noexcept {
  switch (verdict) {
    case 0: return "convex";
    case 1: return "inconclusive";
    default: return "XXXXXXXXXXX";
  }
}

void writeMinlpStatistics(const MinlpContext& context, BMapAttributes& attributes) {
  const MinlpStatistics& s = context.statistics;
  const NlpParameters& counters = context.parameters;
  const auto ms = reportedMilliseconds;

  AttributeCategoryRegistrar(attributes, "solinit")
      .addLlong("minlp.solinit.builderFeas", s.solinit.builderFeas)
      .addDouble("minlp.solinit.builderVal", s.solinit.builderVal);

  AttributeCategoryRegistrar(attributes, "primal")
      .addDouble("minlp.primal.zeroPropag", s.primal.zeroPropag)
      .addDouble("minlp.primal.roundPropag", s.primal.roundPropag)
      .addDouble("minlp.primal.diving", s.primal.diving)
      .addDouble("minlp.primal.underCover", s.primal.underCover)
      .addDouble("minlp.primal.underCoverDff", s.primal.underCoverDff)
      .addDouble("minlp.primal.subDffNlp", s.primal.subDffNlp)
      .addDouble("minlp.primal.factoredNlp", s.primal.factoredNlp)
      .addDouble("minlp.primal.feasPump", s.primal.feasPump)
      .addDouble("minlp.primal.zeroObjDff", s.primal.zeroObjDff)
      .addLlong("minlp.primal.zeroPropagRuns", s.primal.zeroPropagRuns)
      .addLlong("minlp.primal.zeroPropagTicks", s.primal.zeroPropagTicks)
      // The key ends with one blank.
      .addString("minlp.primal.underCoverDffStatus ", s.primal.underCoverDffStatus)
      .addLlong("minlp.primal.time", ms(s.time.primal));

  AttributeCategoryRegistrar(attributes, "model")
      .addLlong("minlp.model.nz", s.model.nz)
      .addLlong("minlp.model.quad2", s.model.quad2)
      .addLlong("minlp.model.quad3", s.model.quad3)
      .addLlong("minlp.model.objquadsupp", s.model.objquadsupp)
      .addLlong("minlp.model.objlinsupp", s.model.objlinsupp)
      .addLlong("minlp.model.maxctrsupp", s.model.maxctrsupp)
      .addLlong("minlp.model.maxprod", s.model.maxprod)
      .addLlong("minlp.model.patterns", s.model.patterns)
      .addDouble("minlp.model.objdens", s.model.objdens)
      .addDouble("minlp.model.objlmin", s.model.objlmin);

  AttributeCategoryRegistrar(attributes, "modelvar")
      .addLlong("minlp.modelvar.nvar", s.modelvar.nvar)
      .addLlong("minlp.modelvar.ivar", s.modelvar.ivar)
      .addLlong("minlp.modelvar.iivar", s.modelvar.iivar)
      .addLlong("minlp.modelvar.brvar", s.modelvar.brvar)
      .addLlong("minlp.modelvar.lpvar", s.modelvar.lpvar)
      .addLlong("minlp.modelvar.mipvar", s.modelvar.mipvar)
      .addLlong("minlp.modelvar.lprelvar", s.modelvar.lprelvar)
      .addLlong("minlp.modelvar.miprelvar", s.modelvar.miprelvar)
      .addLlong("minlp.modelvar.nlpfloatvar", s.modelvar.nlpfloatvar)
      .addLlong("minlp.modelvar.nlpintvar", s.modelvar.nlpintvar)
      .addLlong("minlp.modelvar.maxrel", s.modelvar.maxrel)
      .addLlong("minlp.modelvar.maxintctr", s.modelvar.maxintctr)
      .addDouble("minlp.modelvar.spanL1", s.modelvar.spanL1)
      .addDouble("minlp.modelvar.intspanLinf", s.modelvar.intspanLinf)
      .addDouble("minlp.modelvar.quadspanLinf", s.modelvar.quadspanLinf);

  AttributeCategoryRegistrar(attributes, "modelctr")
      .addLlong("minlp.modelctr.lineq", s.modelctr.lineq)
      .addLlong("minlp.modelctr.linineq", s.modelctr.linineq)
      .addLlong("minlp.modelctr.quadeq", s.modelctr.quadeq)
      .addLlong("minlp.modelctr.quadineq", s.modelctr.quadineq)
      .addLlong("minlp.modelctr.minmax", s.modelctr.minmax)
      .addLlong("minlp.modelctr.exp", s.modelctr.exp)
      .addLlong("minlp.modelctr.log", s.modelctr.log)
      .addLlong("minlp.modelctr.abs", s.modelctr.abs)
      .addLlong("minlp.modelctr.pow", s.modelctr.pow)
      .addLlong("minlp.modelctr.evenpow", s.modelctr.evenpow)
      .addLlong("minlp.modelctr.maxpow", s.modelctr.maxpow)
      .addLlong("minlp.modelctr.sqrt", s.modelctr.sqrt)
      .addLlong("minlp.modelctr.oddpow", s.modelctr.oddpow)
      .addLlong("minlp.modelctr.trigo", s.modelctr.trigo)
      .addLlong("minlp.modelctr.bilin", s.modelctr.bilin)
      .addLlong("minlp.modelctr.product", s.modelctr.product)
      .addLlong("minlp.modelctr.comp", s.modelctr.comp)
      .addLlong("minlp.modelctr.div", s.modelctr.div);

  AttributeCategoryRegistrar(attributes, "bb")
      .addString("minlp.bb.status", s.bb.status)
      .addLlong("minlp.bb.nodes", s.bb.nodes)
      .addLlong("minlp.bb.relax", s.bb.relax)
      .addLlong("minlp.bb.cost", s.dual.iters + counterAsLlong(counters.totalSimplexIterations))
      .addLlong("minlp.bb.depth", s.bb.depth)
      .addLlong("minlp.bb.branchings", s.bb.branchings)
      .addLlong("minlp.bb.maxdive", s.bb.maxdive)
      .addLlong("minlp.bb.flatdepth", s.bb.flatdepth)
      .addLlong("minlp.bb.defaultbr", s.bb.defaultbr)
      .addLlong("minlp.bb.solverfails", s.bb.solverfails)
      .addLlong("minlp.bb.infeas.fbbt", s.bb.infeasFbbt)
      .addLlong("minlp.bb.infeas.solver", s.bb.infeasSolver)
      .addLlong("minlp.bb.infeas.br", s.bb.infeasBr)
      .addLlong("minlp.bb.feasible", s.bb.feasible)
      .addLlong("minlp.bb.subopt", s.bb.subopt)
      .addLlong("minlp.bb.isolated", s.bb.isolated)
      // No sample yet gives 0/0, a NaN, stored as it comes.
      .addDouble("minlp.bb.activecuts",
                 static_cast<double>(s.bb.activeCutsSum) / static_cast<double>(s.bb.activeCutsSamples));

  AttributeCategoryRegistrar(attributes, "rootnode")
      .addBool("minlp.rootnode.solved", s.rootnode.solved)
      .addLlong("minlp.rootnode.iters", s.rootnode.iters)
      .addDouble("minlp.rootnode.lb", s.rootnode.lb)
      .addDouble("minlp.rootnode.relax", s.rootnode.relax)
      .addDouble("minlp.rootnode.activecuts", s.rootnode.activecuts);

  AttributeCategoryRegistrar(attributes, "mip")
      .addLlong("minlp.mip.solves", counterAsLlong(counters.runCount))
      .addLlong("minlp.mip.iters", counterAsLlong(counters.totalSimplexIterations))
      .addLlong("minlp.mip.nz", counterAsLlong(counters.matrixEntries))
      .addLlong("minlp.mip.nvar", counterAsLlong(counters.columnCount))
      .addLlong("minlp.mip.nctr", counterAsLlong(counters.rowCount))
      .addLlong("minlp.mip.incons", counterAsLlong(counters.mipInconsistencies))
      .addLlong("minlp.mip.accepted", counterAsLlong(counters.mipAcceptedInconsistencies))
      .addLlong("minlp.mip.undetected", counterAsLlong(counters.mipUndetectedInconsistencies))
      .addLlong("minlp.mip.bb.nodes", counterAsLlong(counters.totalMipNodes))
      .addDouble("minlp.mip.pdi", counters.lastPrimalDualIntegral);

  AttributeCategoryRegistrar(attributes, "time")
      .addLlong("minlp.time.minlp", ms(s.time.minlp))
      .addLlong("minlp.time.extract", ms(s.time.extract))
      .addLlong("minlp.time.presolve", ms(s.time.presolve))
      .addLlong("minlp.time.fbbt", ms(s.time.fbbt))
      .addLlong("minlp.time.fbbtMaxRoot", ms(s.time.fbbtMaxRoot))
      .addLlong("minlp.time.dbbt", ms(s.time.dbbt))
      .addLlong("minlp.time.abbt", ms(s.time.abbt))
      .addLlong("minlp.time.abbtObj", ms(s.time.abbtObj))
      .addLlong("minlp.time.root", ms(s.time.root))
      .addLlong("minlp.time.conv", ms(s.time.conv))
      .addLlong("minlp.time.bb", ms(s.time.bb))
      .addLlong("minlp.time.bbbbt", ms(s.time.bbbbt))
      .addLlong("minlp.time.relax", ms(s.time.relax))
      .addLlong("minlp.time.bbsolver", ms(s.time.bbsolver))
      .addLlong("minlp.time.primal", ms(s.time.primal))
      .addLlong("minlp.time.undercover", ms(s.time.undercover))
      .addLlong("minlp.time.undercoverdff", ms(s.time.undercoverdff))
      .addLlong("minlp.time.subdffnlp", ms(s.time.subdffnlp))
      .addLlong("minlp.time.factorednlp", ms(s.time.factorednlp))
      .addLlong("minlp.time.zeropropag", ms(s.time.zeropropag))
      .addLlong("minlp.time.roundpropag", ms(s.time.roundpropag))
      .addLlong("minlp.time.basicdiving", ms(s.time.basicdiving))
      .addLlong("minlp.time.feaspump", ms(s.time.feaspump))
      .addLlong("minlp.time.maxnode", ms(s.time.maxnode));

  AttributeCategoryRegistrar(attributes, "errors")
      .addDouble("minlp.errors.kktneggap", s.errors.kktneggap)
      .addDouble("minlp.errors.kktdualgap", s.errors.kktdualgap)
      .addDouble("minlp.errors.kktstatio", s.errors.kktstatio)
      .addDouble("minlp.errors.kktfeas", s.errors.kktfeas)
      .addDouble("minlp.errors.kktcompl", s.errors.kktcompl)
      .addDouble("minlp.errors.convexity", s.errors.convexity)
      .addDouble("minlp.errors.reinjMax", s.errors.reinjMax)
      .addDouble("minlp.errors.reinjNb", s.errors.reinjNb)
      .addDouble("minlp.errors.reinjWeird", s.errors.reinjWeird)
      .addDouble("minlp.errors.reinjObj", s.errors.reinjObj)
      .addDouble("minlp.errors.presolveFix", s.errors.presolveFix)
      .addDouble("minlp.errors.dbbtFix", s.errors.dbbtFix);

  AttributeCategoryRegistrar(attributes, "presolve")
      .addLlong("minlp.presolve.nzi", s.presolve.nzi)
      .addLlong("minlp.presolve.nfix", s.presolve.nfix)
      .addLlong("minlp.presolve.nctr", s.presolve.nctr)
      .addLlong("minlp.presolve.nchg", s.presolve.nchg)
      .addLlong("minlp.presolve.npiv2", s.presolve.npiv2)
      .addLlong("minlp.presolve.nmma", s.presolve.nmma)
      .addLlong("minlp.presolve.ndup", s.presolve.ndup)
      .addLlong("minlp.presolve.ndis", s.presolve.ndis)
      .addLlong("minlp.presolve.nslack", s.presolve.nslack)
      .addLlong("minlp.presolve.nslock", s.presolve.nslock)
      .addLlong("minlp.presolve.nagg", s.presolve.nagg)
      .addLlong("minlp.presolve.nlin", s.presolve.nlin)
      .addLlong("minlp.presolve.nimplmm", s.presolve.nimplmm)
      .addLlong("minlp.presolve.nboolrel", s.presolve.nboolrel)
      .addLlong("minlp.presolve.2x2block", s.presolve.block2x2)
      .addLlong("minlp.presolve.npass", s.presolve.npass)
      .addLlong("minlp.presolve.objvar", s.presolve.objvar)
      .addDouble("minlp.presolve.maxpiv", s.presolve.maxpiv)
      .addDouble("minlp.presolve.bound", s.presolve.bound);

  AttributeCategoryRegistrar(attributes, "conv")
      .addLlong("minlp.conv.nconv", s.conv.nconv)
      .addLlong("minlp.conv.npen", s.conv.npen)
      .addDouble("minlp.conv.quadspanLinf", s.modelvar.quadspanLinf);

  AttributeCategoryRegistrar(attributes, "fbbt")
      .addLlong("minlp.fbbt.ticks", s.fbbt.ticks)
      .addLlong("minlp.fbbt.dbbtTicks", s.fbbt.dbbtTicks)
      .addLlong("minlp.fbbt.dbbtMaxT", s.fbbt.dbbtMaxT)
      .addLlong("minlp.fbbt.dbbtFixedRoot", s.fbbt.dbbtFixedRoot)
      .addLlong("minlp.fbbt.dbbtFixed", s.fbbt.dbbtFixed);

  AttributeCategoryRegistrar(attributes, "abbt")
      .addLlong("minlp.abbt.ticks", s.abbt.ticks)
      .addLlong("minlp.abbt.nbTight", s.abbt.nbTight)
      .addDouble("minlp.abbt.maxSuccT", s.abbt.maxSuccT)
      .addDouble("minlp.abbt.maxFailT", s.abbt.maxFailT)
      .addDouble("minlp.abbt.totSuccT", s.abbt.totSuccT)
      .addDouble("minlp.abbt.totFailT", s.abbt.totFailT)
      .addDouble("minlp.abbt.nbSuccP", s.abbt.nbSuccP)
      .addDouble("minlp.abbt.nbFailP", s.abbt.nbFailP);

  AttributeCategoryRegistrar(attributes, "obbt")
      .addLlong("minlp.obbt.nvar", s.obbt.nvar)
      .addLlong("minlp.obbt.nctr", s.obbt.nctr)
      .addLlong("minlp.obbt.nz", s.obbt.nz)
      .addLlong("minlp.obbt.filterT", s.obbt.filterT)
      .addLlong("minlp.obbt.filterS", s.obbt.filterS)
      .addLlong("minlp.obbt.nbFilteredBnd", s.obbt.nbFilteredBnd)
      .addLlong("minlp.obbt.optT", s.obbt.optT)
      .addLlong("minlp.obbt.optS", s.obbt.optS)
      .addLlong("minlp.obbt.nbSuccS", s.obbt.nbSuccS)
      .addLlong("minlp.obbt.nbFailS", s.obbt.nbFailS)
      .addLlong("minlp.obbt.maxSuccT", s.obbt.maxSuccT)
      .addLlong("minlp.obbt.maxFailT", s.obbt.maxFailT)
      .addLlong("minlp.obbt.totSuccT", s.obbt.totSuccT)
      .addLlong("minlp.obbt.totFailT", s.obbt.totFailT);
}

void writeDffSolverStatistics(const DffSolverStatistics& record, BMapAttributes& attributes,
                              const std::string& prefix) {
  const std::string head = "minlp." + prefix + ".";
  AttributeCategoryRegistrar(attributes, prefix)
      .addString(head + "name", record.name)
      .addLlong(head + "iters", record.iters)
      .addLlong(head + "feval", record.feval)
      .addLlong(head + "geval", record.geval)
      .addLlong(head + "heval", record.heval)
      .addLlong(head + "hveval", record.hveval)
      .addLlong(head + "linsolve", record.linsolve)
      .addLlong(head + "fails", record.fails)
      .addDouble(head + "fd.grad", record.fdGrad)
      .addDouble(head + "fd.grad.norm1", record.fdGradNorm1)
      .addDouble(head + "fd.jac", record.fdJac)
      .addDouble(head + "fd.jac.norm1", record.fdJacNorm1)
      .addDouble(head + "fd.hess", record.fdHess)
      .addDouble(head + "fd.hess.norm1", record.fdHessNorm1);
}

void writeDffStatistics(BMapAttributes& attributes, const LightDff& model) {
  // A model without objective reads as not minimised.
  const bool minimised = !model.minimizeObjective.empty() && model.minimizeObjective[0];
  AttributeCategoryRegistrar(attributes, "dff")
      .addDouble("minlp.dff.min", minimised ? 1.0 : -1.0)
      .addLlong("minlp.dff.nvar", counterAsLlong(model.nbVariables))
      .addLlong("minlp.dff.ivar", counterAsLlong(model.nbIntegers))
      .addLlong("minlp.dff.nctr", counterAsLlong(model.nbConstraints))
      .addLlong("minlp.dff.eq", counterAsLlong(model.nbEqualities))
      .addLlong("minlp.dff.ineq", counterAsLlong(model.nbInequalities))
      .addLlong("minlp.dff.nobj", counterAsLlong(model.nbObjectives))
      .addLlong("minlp.dff.nodes", counterAsLlong(model.nbNodes))
      .addLlong("minlp.dff.links", counterAsLlong(model.operands.size()))
      .addLlong("minlp.dff.ranks", counterAsLlong(model.nbRanks))
      .addBool("minlp.dff.smooth", isSmoothContinuous(model))
      .addString("minlp.dff.convexity", convexityVerdictName(model.convexityStatus))
      .addString("minlp.dff.convexityFixedInts", convexityVerdictName(model.convexityStatusFixedIntegers));
}

void writeReformulationStatistics(BMapAttributes& attributes, std::int64_t heterogeneous, std::int64_t homogeneous,
                                  std::int64_t permutation) {
  AttributeCategoryRegistrar(attributes, "reformulation")
      .addLlong("minlp.reformulation.routing.nbHeterogeneousPb", heterogeneous)
      .addLlong("minlp.reformulation.routing.nbHomogeneousPb", homogeneous)
      .addLlong("minlp.reformulation.routing.nbPermutationPb", permutation);
}

}  // namespace vorlan
