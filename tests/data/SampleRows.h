#pragma once

#include "core/DateTime.h"
#include "core/String.h"
#include "data/DataTable.h"

#include <cstdint>

// A small family of test tables that shows how a row class declares itself to the data-object
// framework: samples own an ordered list of notes, and each note owns a set of marks.

class ClsSampleMark : public ClsDataObject<ClsSampleMark>
{
public:
    int64_t idNote = 0;
    double position = 0.0;

    static const ClsDataTable<ClsSampleMark>& Table();
};

class ClsSampleNote : public ClsDataObject<ClsSampleNote>
{
public:
    int64_t idSample = 0;
    ClsString text;
    int32_t sequence = 0;
    ClsDataObjectSet<ClsSampleMark> marks;

    static const ClsDataTable<ClsSampleNote>& Table();
};

class ClsSample : public ClsDataObject<ClsSample>
{
public:
    int64_t idUser = 0; // NULL in the table for shared rows
    ClsString name;
    double level = 1.0;
    int32_t count = 0;
    bool active = false;
    ClsDateTime created;
    int64_t total = 0; // a plain number, not a reference
    ClsDataObjectList<ClsSampleNote> notes;

    static const ClsDataTable<ClsSample>& Table();
};

// The signed-in user's samples and the shared ones.
class ClsSampleSet : public ClsDataObjectSet<ClsSample>
{
public:
    bool Select(const ClsString& where) override;
};

// The tables as the schema would create them, with a trigger that refuses any row named "fail"
// so that tests can make one write of many fail.
extern const char* const kSampleSchema[];
