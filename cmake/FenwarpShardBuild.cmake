# Builds one native shard (run by fenwarp_shard with cmake -P): generates the source and the
# manifest into WORK, compiles the library under a temporary name in OUT_DIR, then renames the
# library and copies the manifest beside it. Inputs: PYTHON CODEGEN EXE [SEEDS] WORK OUT_DIR CXX
# INCLUDE STAMP.
set(seed_args)
if(SEEDS)
    set(seed_args --seeds ${SEEDS})
endif()
execute_process(
    COMMAND ${PYTHON} -B ${CODEGEN} shard --exe ${EXE} ${seed_args} --out-dir ${WORK}
    OUTPUT_VARIABLE stem_path OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "shard generation failed for ${EXE}")
endif()
get_filename_component(stem ${stem_path} NAME)
file(MAKE_DIRECTORY ${OUT_DIR})
set(tmp ${OUT_DIR}/.${stem}.so.tmp)
execute_process(
    COMMAND ${CXX} -std=c++20 -O2 -fPIC -shared -fvisibility=hidden -fexceptions
            -funwind-tables -Wall -Wextra -Werror -I${INCLUDE} -Wl,-z,defs -Wl,-z,now
            -Wl,-Bsymbolic ${WORK}/${stem}.cpp -o ${tmp}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE ${tmp})
    message(FATAL_ERROR "shard compile failed for ${WORK}/${stem}.cpp")
endif()
# Earlier builds of the same region (other code tags) leave the cache.
string(SUBSTRING ${stem} 0 8 region)
file(GLOB stale ${OUT_DIR}/${region}_*.so ${OUT_DIR}/${region}_*.ranges)
list(REMOVE_ITEM stale ${OUT_DIR}/${stem}.so ${OUT_DIR}/${stem}.ranges)
if(stale)
    file(REMOVE ${stale})
endif()
# So do the folders an earlier code generator named for the same configuration: the runtime would
# take their shards for stale ones of this generator.
get_filename_component(tier_dir ${OUT_DIR} DIRECTORY)
get_filename_component(cg_name ${OUT_DIR} NAME)
string(REGEX REPLACE "^cg[0-9]+_[0-9a-f]+_" "" config_tail ${cg_name})
file(GLOB old_generators LIST_DIRECTORIES true ${tier_dir}/cg*_${config_tail})
list(REMOVE_ITEM old_generators ${OUT_DIR})
if(old_generators)
    file(REMOVE_RECURSE ${old_generators})
endif()
file(RENAME ${tmp} ${OUT_DIR}/${stem}.so)
file(COPY_FILE ${WORK}/${stem}.ranges ${OUT_DIR}/${stem}.ranges)
file(TOUCH ${STAMP})
