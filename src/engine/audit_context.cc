#include "engine/audit_context.h"

namespace sonda {

void NoteFinding(AuditContext& context, const Finding& finding) {
  BaseAudit& audit = *context.audit;
  AddFinding(audit.findings, finding);
  if (finding.mfn >= 1 && finding.mfn <= audit.mfns.count) {
    const Severity severity = SeverityOf(finding.code);
    uint8_t& flags = audit.mfns.flags[size_t(finding.mfn - 1)];
    if (severity == Severity::Damage) flags |= kMfnDamaged;
    if (severity == Severity::Warning) flags |= kMfnWarned;
  }
}

bool FailAudit(AuditContext& context, int error, const std::string& what) {
  context.audit->error = error;
  context.audit->error_text = what + ": " + DosErrorText(error);
  return false;
}

bool StopAudit(AuditContext& context) {
  context.audit->interrupted = true;
  return false;
}

}  // namespace sonda
