/*
 * Records findings and their marks in the MFN table, and lets a pass end early, on a failure or a
 * stop, with a plain return of false.
 */
#include "engine/audit_context.h"

#include "platform/runtime_errors.h"

namespace sonda {

void NoteFinding(AuditContext& context, const Finding& finding) {
  BaseAudit& audit = *context.audit;
  AddFinding(audit.findings, finding);
  // An MFN outside the table has no flags to mark; its finding has already gone to AddFinding.
  if (finding.mfn >= 1 && finding.mfn <= audit.mfns.count) {
    const Severity severity = SeverityOf(finding.code);
    if (severity == Severity::Damage) MarkMfn(audit.mfns, finding.mfn, kMfnDamaged);
    if (severity == Severity::Warning) MarkMfn(audit.mfns, finding.mfn, kMfnWarned);
  }
}

bool FailAudit(AuditContext& context, int error, int system_error, const std::string& what) {
  context.audit->error = error;
  context.audit->error_text = what + ": " + FailureWords(error, system_error);
  return false;
}

bool StopAudit(AuditContext& context) {
  context.audit->interrupted = true;
  return false;
}

}  // namespace sonda
