/*
** The trail record's builder and the trail's record operations.
*/
#include "nd/gen/pdmtrail_l03.h"

ND_PDMTRecord_L03_i::ND_PDMTRecord_L03_i(int32_t application, int32_t ApplicationInstanceId, int32_t Time,
                                         xstring RevString)
    : ApplicationInstanceId(ApplicationInstanceId), Time(Time), RevString(RevString)
{
    ApplicationId = new ND_Application_J03_i();
    ApplicationId->setName(application);
}

void ND_PDMTrail_L03_i::addRecord(xrchandle<ND_PDMTRecord_L03> record)
{
    if (Records.isNull())
        Records = ND_PDMTRecordList_l03::create();
    Records->append(record);
}

void ND_PDMTrail_L03_i::removeRecords(int32_t application, int32_t applicationInstanceId)
{
    xrchandle<ND_PDMTRecordList_l03> records = Records;
    if (records.isNull())
        return;
    // Last to first, so a removal leaves the positions still to visit in place.
    // A merged file may hold a null record or one without its application:
    // neither matches.
    for (int32_t i = records->length() - 1; i >= 0; i--) {
        xrchandle<ND_PDMTRecord_L03> record = records->get(i);
        if (record.isNull() || record->getApplicationInstanceId() != applicationInstanceId)
            continue;
        xrchandle<ND_Application_J03> owner = record->getApplicationId();
        if (!owner.isNull() && owner->getName() == application)
            records->remove(i, i + 1);
    }
}
