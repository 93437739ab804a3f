/*
** The ND environment: the set-up (hook table, current registry, store),
** the hooks' answers on their edge cases through the installed table, the
** guard that keeps exceptions inside the engine, and the core's ND
** propagation running a loaded model's version chain through the hooks.
*/
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "nd/engine/ndenv.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/ndstore.h"
#include "nd/engine/ndvchain.h"
#include "tests/modeldata/pmeta_testutil.h"
#include "tests/nd/engine/ndcachetest.h"
#include "tests/nd/engine/ndexchangetest.h"

namespace {

using namespace ndexchangetest;

const std::vector<std::string> kModelChain = {"ndpobject_j01::Model_J01", "ndmodel_j03::Model_J03"};

/* Puts the core's hooks, current registry and store back as a test
** process has them: no hooks, the registry that was current, a store when
** there was one. */
class NdEnv : public mdtest::Session {
protected:
    void SetUp() override
    {
        mdtest::Session::SetUp();
        previous = vyre_set_ndreg(nullptr);
        vyre_set_ndreg(previous);
        hadStore = nd_installed_store() != nullptr;
    }
    void TearDown() override
    {
        pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        vyre_set_ndreg(previous);
        nd_install_store(hadStore ? new ndstore() : nullptr);
        pfa_nd_set_propagated_model(nullptr, nullptr);
        take();
        mdtest::Session::TearDown();
    }
    void *previous = nullptr;
    bool hadStore = false;
    const nd_hook_table &hooks = nd_env_hooks();
};

TEST_F(NdEnv, SetUpMakesTheEmptyRegistryCurrentAndInstallsAStore)
{
    vyre_set_ndreg(nd_main_registry);
    vyre_nd_env_init();
    EXPECT_EQ(vyre_get_ndreg(), nd_env_registry);
    ndstore *first = nd_installed_store();
    ASSERT_NE(first, nullptr);

    // Between runs the core's queries through hooks 3 and 4 find nothing.
    void **list = nullptr;
    EXPECT_EQ(pfa_nd_reg_partners(2, 0xffff, &list), 0);
    EXPECT_EQ(pfa_nd_get_sources(2, "vyrenv.prt", 0xffff, &list), 0);
    EXPECT_EQ(list, nullptr);

    // The variant leaves the current registry alone; a second store
    // replaces the first (the sanitizers see the first one deleted).
    int other = 0;
    vyre_set_ndreg(&other);
    vyre_nd_env_init_no_vchain();
    EXPECT_EQ(vyre_get_ndreg(), &other);
    EXPECT_NE(nd_installed_store(), nullptr);
}

TEST_F(NdEnv, TableHasEveryRow)
{
    const void *rows[] = {(void *)hooks.dir_variable,
                          (void *)hooks.version_chain,
                          (void *)hooks.instantiators,
                          (void *)hooks.propagators,
                          (void *)hooks.buffers,
                          (void *)hooks.instantiate,
                          (void *)hooks.propagate,
                          (void *)hooks.release_buffer,
                          (void *)hooks.release_instance,
                          (void *)hooks.can_propagate,
                          (void *)hooks.debug_print,
                          (void *)hooks.apply_pdm_nd,
                          (void *)hooks.instance_from_generic,
                          (void *)hooks.update_pnd};
    for (size_t i = 0; i < std::size(rows); i++)
        EXPECT_NE(rows[i], nullptr) << "slot " << i + 1;
    EXPECT_EQ(hooks.debug_print(nullptr, (void *)"vyrenv.prt", 0), 0) << "a null object is not dumped";
}

TEST_F(NdEnv, HookAnswersOnTheirEdgeCases)
{
    ndregistry registry;
    ASSERT_TRUE(registry.add_instantiator(-1, 2, chain<Inst>(kModelChain)));
    ASSERT_TRUE(registry.add_propagator(-1, 2, chain<Prop>(kModelChain)));
    ndpropagator *trail = new Prop("pdmtrail_l03::PDMTrail_L03");
    ASSERT_TRUE(registry.add_propagator(-1, 8, trail));

    // Hook 3: nothing under the mask is an empty answer; otherwise one
    // named wrapper per chain, cut by the stored-version filter (the model
    // is not loaded: only the head).
    void **out = nullptr;
    EXPECT_EQ(hooks.instantiators(&registry, 2, (void *)"vyrenv.prt", 8, &out), 0);
    EXPECT_EQ(hooks.instantiators(nullptr, 2, (void *)"vyrenv.prt", 2, &out), 0);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(hooks.instantiators(&registry, 2, (void *)"vyrenv.prt", 2, &out), 1);
    auto *wrapper = static_cast<ndnamedinst *>(static_cast<ndinstantiator *>(out[0]));
    EXPECT_STREQ(wrapper->name.c_str(), "vyrenv.prt");
    EXPECT_EQ(wrapper->inner, registry.instantiators.entries[0]->object);
    EXPECT_EQ(wrapper->next, nullptr);
    void *owned = wrapper;
    hooks.release_instance(&owned);
    EXPECT_EQ(owned, nullptr);

    // Hook 4: each call's answer replaces the one before.
    EXPECT_EQ(hooks.propagators(&registry, 2, 0xa, &out), 2);
    EXPECT_EQ(hooks.propagators(&registry, 2, 8, &out), 1);
    EXPECT_EQ(out[0], trail);
    EXPECT_EQ(hooks.propagators(nullptr, 2, 8, &out), 0);
    EXPECT_EQ(out, nullptr);

    // Hook 5: null entries are skipped; a pair runs on its deepest links.
    ndinstantiator *given = chain<Inst>(kModelChain);
    void *none[] = {nullptr, nullptr};
    EXPECT_EQ(hooks.buffers(&registry, 2, none, 0xffff, &out), 0);
    void *some[] = {nullptr, given, nullptr};
    ASSERT_EQ(hooks.buffers(&registry, 3, some, 0xffff, &out), 1);
    auto *buffer = static_cast<ndbuffer *>(out[0]);
    EXPECT_EQ(buffer->instantiator, given->next);
    EXPECT_EQ(buffer->propagator, registry.propagators.entries[0]->object->next);
    void *b = buffer;
    hooks.release_buffer(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(hooks.buffers(&registry, 3, some, 8, &out), 0) << "the trail does not pair";

    // Hooks 8 and 9 ignore null; hook 10 needs a registry and a pair.
    hooks.release_buffer(nullptr);
    hooks.release_buffer(&b);
    hooks.release_instance(nullptr);
    owned = nullptr;
    hooks.release_instance(&owned);
    EXPECT_EQ(hooks.can_propagate(&registry, given, 2), 1);
    EXPECT_EQ(hooks.can_propagate(&registry, given, 8), 0);
    EXPECT_EQ(hooks.can_propagate(nullptr, given, 2), 0);
    EXPECT_EQ(hooks.can_propagate(&registry, nullptr, 2), 0);
    owned = given;
    hooks.release_instance(&owned);
}

/* An instantiator whose type name throws. */
class Throwing : public ndinstantiator {
public:
    const char *type_name() override { throw std::runtime_error("vyrenv"); }
    xobject *call(const char *) override { return nullptr; }
    void release(xobject **) override {}
};

TEST_F(NdEnv, ExceptionsStayInsideTheEngine)
{
    ndregistry registry;
    ASSERT_TRUE(registry.add_propagator(-1, 2, chain<Prop>(kModelChain)));
    Throwing throwing;
    void *some[] = {&throwing};
    void **out = nullptr;
    take();
    EXPECT_EQ(hooks.can_propagate(&registry, &throwing, 2), 0);
    EXPECT_EQ(hooks.buffers(&registry, 1, some, 2, &out), 0);
    const std::string notes = take();
    EXPECT_NE(notes.find("nd_reg_can_propagate"), std::string::npos) << notes;
    EXPECT_NE(notes.find("nd_reg_get_buffers"), std::string::npos) << notes;
}

TEST_F(NdEnv, CorePropagationRunsTheModelsVersionChain)
{
    ndcachetest::Model part;
    mdtest::Model id{};
    add(u"/tmp/vyrenv_part.prt", 2, &id, part.m);
    xrchandle<ND_ModelDescriptor_J03> d(new ND_ModelDescriptor_J03_i("vyrenv_part", xstring(), "prt", xstring(), 1));
    xrchandle<ND_Model_J03> j03(new ND_Model_J03_i(d, nullptr, nullptr, nullptr, nullptr, 1));
    nd_cache_j03(part.m, j03.get(), nullptr);

    Log log;
    ndregistry registry;
    ndpropagator *target = new Prop(kModelChain[0], &log);
    target->append(new Prop(kModelChain[1], &log));
    ASSERT_TRUE(registry.add_propagator(-1, 2, target));

    vyre_nd_env_init();
    vyre_set_ndreg(&registry);
    EXPECT_EQ(pfa_nd_propagate(0, nullptr, 2, "vyrenv_part.prt", 2, part.m), 1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"push ndmodel_j03::Model_J03 vyrenv_part.prt"});

    // Without the version chain there is nothing to run.
    log.lines.clear();
    vyre_nd_env_init_no_vchain();
    EXPECT_EQ(pfa_nd_propagate(0, nullptr, 2, "vyrenv_part.prt", 2, part.m), 0);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
