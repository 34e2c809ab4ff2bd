// What the GTE hands to and asks of the PGXP precision layer (the rest of the layer is in
// pgxp.h).
#pragma once

#include <cstdint>

struct PgxpMvmvaRecord {
    uint32_t matrix;      // 0 rotation, 1 light, 2 light colour, 3 composite
    uint32_t vector;      // 0..2 V0..V2, 3 IR
    uint32_t translation; // 0 TR, 1 BK, 2 FC, 3 none
    int32_t shift;        // 0 or 12
    int32_t m[9];         // matrix elements as used, row-major
    int32_t v[3];
    int64_t t[3]; // translation terms already multiplied by 4096
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
};

int pgxp_active();
int pgxp_preserve_projection();
int pgxp_projection_tracking();
int pgxp_position_fallback();
int pgxp_culling();
int pgxp_set_enabled(int on);
// Nested suspension; both return the resulting active state (end: the remaining depth while it is
// above 0).
int pgxp_suppress_begin();
int pgxp_suppress_end();
void pgxp_invalidate_all();

void pgxp_gte_op_end(uint32_t function);
void pgxp_gte_reg_written(uint32_t index, uint32_t value);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t sxy);
void pgxp_gte_mark_unclamped(int64_t z);
void pgxp_gte_set_projection(const float* record4);
void pgxp_gte_mvmva(const PgxpMvmvaRecord& record);
// Precise re-projection of one vertex: 0 none, 1 precise pair needing acceptance, 2 unclamped.
int pgxp_project_precise(int64_t x, int64_t y, int64_t z, int32_t shift, int32_t ir1, int32_t ir2,
                         uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t num,
                         int64_t den, int32_t* px, int32_t* py);
int pgxp_ppp_accept(int32_t px, int32_t py, uint32_t sxy);
// Precise cross product (32 fraction bits) of the three screen vertices whose words are given.
int pgxp_gte_nclip_precise(const uint32_t* sxy3, int64_t* p);
void pgxp_note_nclip(int disagree, int culling);
int pgxp_get_gte_sxy_checked(int index, uint32_t sxy, int check, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(int index, uint32_t sxy, float* record4);
