/*
** A location on a free type that lists directories for the directory cache
** and version tests: the location string is the record's path field, the
** listing is the names a test gives, and the test decides the answers of
** eligibility, validity, subset listing and the open itself.
*/
#pragma once

#include <string>
#include <vector>

#include "fileaccess/pfadircache.h"
#include "fileaccess/pfaversion.h"
#include "tests/fileaccess/pfa_testutil.h"

namespace pfatest {

class ListingLocation {
public:
    struct Cursor {
        size_t next = 0;
    };
    /* What the location answers; -2 leaves the method out. */
    static inline std::vector<std::string> names;
    static inline int eligible = 1, invalid = 0, openResult = 0, canSubset = 0, virtualFolder = -2, caseSensitive = 0;
    static inline int opens = 0, closes = 0, made = 0; /* made: listings started */

    explicit ListingLocation(int type = LOC_E) : loc_(type)
    {
        names.clear();
        eligible = 1;
        invalid = 0;
        openResult = 0;
        canSubset = 0;
        virtualFolder = -2;
        caseSensitive = 0;
        opens = closes = made = 0;
        loc_.method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, locationString)
            .method(PFAM_PfaDirOpen, PLM_CALL_FLPPPI, dirOpen)
            .method(PFAM_PfaDirReadNext, PLM_CALL_FLPPPI, readNext)
            .method(PFAM_PfaDirClose, PLM_CALL_FL, dirClose)
            .method(
                PFAM_PfaDirCacheEligible, PLM_CALL_FP, +[](pfa_file *, void *) { return eligible; })
            .method(
                PFAM_PfaDirCacheInvalid, PLM_CALL_FLP, +[](pfa_file *, pfa_stream *, void *) { return invalid; })
            .method(
                PFAM_PfaDirCanOpenSubset, PLM_CALL_F, +[](pfa_file *) { return canSubset; })
            .method(
                PFAM_PfaCaseSensitiveLoc, PLM_CALL_F, +[](pfa_file *) { return caseSensitive; });
        if (virtualFolder != -2)
            withVirtualFolder();
    }
    /* The cache lets go of every directory named here while the location
    ** can still close its listings. */
    ~ListingLocation()
    {
        for (const std::string &p : paths_)
            pfa_dir_cache_forget_path(p.c_str());
    }
    ListingLocation(const ListingLocation &) = delete;
    ListingLocation &operator=(const ListingLocation &) = delete;
    void withVirtualFolder()
    {
        loc_.method(
            PFAM_PfaIsVirtualFolder, PLM_CALL_F, +[](pfa_file *) { return virtualFolder; });
    }
    void withoutVirtualFolder()
    {
        pfa_loc_register_append(type());
        pfa_loc_method_unregister(type(), PFAM_PfaIsVirtualFolder);
        pfa_loc_register_setup(0);
    }
    int type() const { return loc_.type(); }
    /* A closed directory record of this location whose location string is
    ** path. */
    void name(pfa_file *dir, const std::string &path)
    {
        paths_.push_back(path);
        pfa_recycle_vyr_file(&dir);
        dir->location = type();
        dir->type = PFA_TYPE_DIR;
        EXPECT_EQ(pfa_put_field(dir, PFA_FIELD_LOC3, path.c_str()), 0);
    }

private:
    static int locationString(pfa_file *f, void *text, void *length, short limit)
    {
        int n = pfa_field_len(f, PFA_FIELD_LOC3);
        if (n >= limit)
            return PFA_E_ERROR;
        pfa_get_field_text(f, PFA_FIELD_LOC3, (char *)text, limit);
        *(int *)length = n;
        return 0;
    }
    static int dirOpen(pfa_file *, pfa_stream *s, void *, void *, void *, int)
    {
        opens++;
        if (!s->handle) {
            s->handle = new Cursor;
            made++;
        } else
            ((Cursor *)s->handle)->next = 0;
        return openResult;
    }
    static int readNext(pfa_file *f, pfa_stream *s, void *entry, void *filter, void *data, int)
    {
        Cursor *c = (Cursor *)s->handle;
        while (c && c->next < names.size()) {
            const std::string &n = names[c->next++];
            if (filter && ((pfa_dir_filter_fn)filter)(f, n.c_str(), 0, data))
                continue;
            pfa_put_field((pfa_file *)entry, PFA_FIELD_NAME, n.c_str());
            return 0;
        }
        return PFA_E_QUIT;
    }
    static int dirClose(pfa_file *, pfa_stream *s)
    {
        closes++;
        delete (Cursor *)s->handle;
        s->handle = nullptr;
        return 0;
    }
    TestLocation loc_;
    std::vector<std::string> paths_;
};

} // namespace pfatest
