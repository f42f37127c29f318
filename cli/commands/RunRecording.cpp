/*
 * Opens the optional report and ledger up front. At a run's end it writes the records to each,
 * shows the results and folds everything into one exit status.
 */
#include "cli/commands/RunRecording.h"

namespace cli {

bool RunRecording::Open(const std::string& ledger, const std::string& report, std::string& error) {
    if (!report.empty()) {
        report_ = ReportFile::Open(report, error);
        if (!report_) return false;
    }
    if (!ledger.empty()) {
        ledger_ = OpenResultLedger(ledger, error);
        if (!ledger_) return false;
    }
    return true;
}

ExitStatus RunRecording::End(const std::vector<station::AdapterRecord>& records, bool allOk,
                             Console& console, const std::function<void()>& show) {
    std::string error;
    if (ledger_) {
        std::string note;
        // A failed ledger write only turns the status to Failed; the report and the display still
        // follow, and any note is shown either way.
        if (!ledger_->Record(records, error, note)) {
            console.Error(error);
            allOk = false;
        }
        if (!note.empty()) console.Error(note);
    }
    if (report_) {
        if (!report_->Append(records, error)) {
            console.Error(error);
            allOk = false;
        }
    }
    show();
    return allOk ? ExitStatus::Ok : ExitStatus::Failed;
}

}  // namespace cli
