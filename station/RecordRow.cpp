/*
 * Copies an adapter record into a ledger row field by field. It adds the station's name, spreads
 * the USB identity over three columns, and turns the profile's file list into its column through
 * ledger::ProfileColumn.
 */
#include "station/RecordRow.h"

namespace station {

ledger::Row LedgerRow(const AdapterRecord& record, const std::string& station) {
    ledger::Row row;
    row.time = record.time;
    row.station = station;
    row.slot = record.slot;
    row.port = record.port;
    row.usbId = record.identity.vendorProduct;
    row.usbSerial = record.identity.serial;
    row.usbLocation = record.identity.location;
    row.address = record.address;
    row.firmware = record.firmware;
    row.command = record.command;
    row.profile = ledger::ProfileColumn(record.profileFiles);
    row.profileSha256 = record.profileSha256;
    row.seq = record.seq;
    row.name = record.name;
    row.unit = record.unit;
    row.operatorName = record.operatorName;
    row.result = record.outcome;
    row.changes = record.changes;
    row.pinChanged = record.pinChanged;
    row.message = record.message;
    row.backup = record.backup;
    row.seconds = record.seconds;
    // Without a proof, the proof columns stay as a fresh Row leaves them; the byte count turns
    // from size_t into the row's signed 64-bit column.
    if (record.proof) {
        row.proofSeconds = record.proof->seconds;
        row.proofBytes = static_cast<int64_t>(record.proof->bytes);
    }
    return row;
}

}  // namespace station
