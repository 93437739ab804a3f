/*
** A test engine for the ND roads of the metadata store: it fills the file
** layer's ND hooks and stands for the registry. Its targets read a section's
** payload as text; a model-metadata target writes the payload's number into
** the model's P_object (revnum_std), so a test sees where the metadata came
** from. Every push and P_object-loaded call is logged with the ND-source
** flag of that moment.
*/
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/pmetamodel.h"
#include "nd/engine/ndexchange.h"

namespace mdtest {

class NdTarget : public ndpropagator {
public:
    NdTarget(std::string type, int kind) : type_(std::move(type)), kind_(kind) {}
    xobject *fetch(void *key) override
    {
        auto *s = static_cast<qmoMemStream *>(key);
        auto *bytes = new std::string(size_t(s->GetSize()), '\0');
        if (!bytes->empty() && s->Read(bytes->data(), unsigned(bytes->size())) != bytes->size()) {
            delete bytes;
            return nullptr;
        }
        return reinterpret_cast<xobject *>(bytes);
    }
    void release(xobject **slot) override
    {
        delete reinterpret_cast<std::string *>(*slot);
        *slot = nullptr;
    }
    const char *type_name() override { return type_.c_str(); }
    bool call(xobject *object, const char *target) override;
    int kind() const { return kind_; }

private:
    std::string type_;
    int kind_;
};

struct NdEngineState {
    std::vector<NdTarget *> targets;
    std::vector<ndpropagator *> answered;
    std::vector<ndbuffer *> buffers;
    std::vector<std::string> log;
};

inline NdEngineState &nd_state()
{
    static NdEngineState state;
    return state;
}

inline bool NdTarget::call(xobject *object, const char *target)
{
    const std::string &payload = *reinterpret_cast<std::string *>(object);
    nd_state().log.push_back(type_ + "@" + target + "=" + payload + " mode " + std::to_string(pfa_nd_mode()));
    if (kind_ & 0x140000)
        if (P_object *p = pmeta_get_p_obj(pfa_nd_propagated_model(target)))
            p->revnum_std = std::atoi(payload.c_str());
    return true;
}

inline int nd_partners(void *, int, int mask, void ***out)
{
    NdEngineState &s = nd_state();
    s.answered.clear();
    for (NdTarget *t : s.targets)
        if (t->kind() & mask)
            s.answered.push_back(t);
    *out = reinterpret_cast<void **>(s.answered.data());
    return int(s.answered.size());
}

inline int nd_buffers(void *, int count, void **objects, int mask, void ***out)
{
    NdEngineState &s = nd_state();
    s.buffers.clear();
    for (int i = 0; i < count; ++i) {
        auto *source = static_cast<ndinstantiator *>(objects[i]);
        for (NdTarget *t : s.targets)
            if (source && (t->kind() & mask) && std::string(source->type_name()) == t->type_name())
                s.buffers.push_back(new ndbuffer(source, t));
    }
    *out = reinterpret_cast<void **>(s.buffers.data());
    return int(s.buffers.size());
}

inline int nd_propagate(void *buffer, const char *model_name)
{
    return static_cast<ndbuffer *>(buffer)->propagate(model_name) ? 1 : 0;
}

inline void nd_release_buffer(void **buffer)
{
    delete static_cast<ndbuffer *>(*buffer);
    *buffer = nullptr;
}

inline void nd_release_object(void **object)
{
    delete static_cast<ndinstantiator *>(*object);
    *object = nullptr;
}

inline int nd_pobj_loaded(void *model, const char *name, int keep)
{
    pmeta_model *m = pmeta_model_resolve(model);
    nd_state().log.push_back(std::string("loaded ") + name + " keep " + std::to_string(keep) + " revnum " +
                             std::to_string(m && m->p_obj ? m->p_obj->revnum_std : -1));
    return 1;
}

/* Installs the engine for a scope; the targets are the caller's, and so
** are the model's ND sources for writing when a query hook is given. */
class NdEngine {
public:
    explicit NdEngine(std::vector<NdTarget *> targets, pfa_nd_query_hook sources = nullptr)
    {
        nd_state() = NdEngineState{};
        nd_state().targets = std::move(targets);
        static int registry;
        previous_ = vyre_set_ndreg(&registry);
        pfa_nd_set_hooks(nullptr, nullptr, sources, nd_partners, nd_buffers, nullptr, nd_propagate, nd_release_buffer,
                         nd_release_object, nullptr, nullptr, nd_pobj_loaded, nullptr, nullptr);
        pfa_nd_set_mode(-1);
    }
    ~NdEngine()
    {
        pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        vyre_set_ndreg(previous_);
        pfa_nd_set_mode(-1);
        pfa_nd_set_propagated_model(nullptr, nullptr);
        nd_state() = NdEngineState{};
    }
    NdEngine(const NdEngine &) = delete;
    NdEngine &operator=(const NdEngine &) = delete;
    std::vector<std::string> &log() { return nd_state().log; }

private:
    void *previous_;
};

/* For a scope the standard file system keeps the models' ND apart from
** their files (its method 76), handing out on each fetch the sources that
** make gives (none without it); the file layer deletes them. */
class NdApart {
public:
    using Maker = std::vector<void *> (*)();
    explicit NdApart(Maker make = nullptr)
    {
        maker() = make;
        set(reinterpret_cast<pfaloc_method_fn>(&fetch));
    }
    ~NdApart()
    {
        set(nullptr);
        maker() = nullptr;
    }
    NdApart(const NdApart &) = delete;
    NdApart &operator=(const NdApart &) = delete;

private:
    static Maker &maker()
    {
        static Maker make = nullptr;
        return make;
    }
    static int fetch(pfa_file *, int, void *, void *count, void *got)
    {
        static std::vector<void *> made;
        made = maker() ? maker()() : std::vector<void *>{};
        *static_cast<int *>(count) = int(made.size());
        *static_cast<void ***>(got) = made.empty() ? nullptr : made.data();
        return 0;
    }
    static void set(pfaloc_method_fn fn)
    {
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        if (fn)
            pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaGetNeutralData, PLM_CALL_FIPPP, fn);
        else
            pfa_loc_method_unregister(PfaStdFilesystem, PFAM_PfaGetNeutralData);
        pfa_loc_register_setup(0);
    }
};

} // namespace mdtest
