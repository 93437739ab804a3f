/*
** Further members of the trail: a record built from the application's name
** code, which makes the application object itself; the trail appends records
** (creating its list on first use) and removes those of one application
** instance.
*/
#pragma once

#define ND_PDMTRecord_L03_EXTRA
#define ND_PDMTRecord_L03_i_EXTRA                                                                                      \
    ND_PDMTRecord_L03_i(int32_t application, int32_t ApplicationInstanceId, int32_t Time, xstring RevString);

#define ND_PDMTrail_L03_EXTRA                                                                                          \
    virtual void addRecord(xrchandle<ND_PDMTRecord_L03> record) = 0;                                                   \
    virtual void removeRecords(int32_t application, int32_t applicationInstanceId) = 0;
#define ND_PDMTrail_L03_i_EXTRA                                                                                        \
    void addRecord(xrchandle<ND_PDMTRecord_L03> record) override;                                                      \
    void removeRecords(int32_t application, int32_t applicationInstanceId) override;
