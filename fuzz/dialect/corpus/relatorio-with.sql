-- The freight statement: per order of the line whose lots were slaughtered in the period and released for
-- invoicing, its freight documents (found through its producer invoices), the order's totals on the
-- first document row only. The orders' totals (z) are computed once, for both kinds of freight document.
with z as (select min(t.data_abate) data_abate,
                  t.id_ordem_compra_gado,
                  t.codigo_fornecedor,
                  t.nome_fornecedor,
                  t.codigo_assessor,
                  t.nome_assessor,
                  t.tipo_frete,
                  sum(t.quantidade_cabeca) quantidade_cabeca,
                  sum(t.peso_vivo) peso_vivo,
                  sum(t.peso_carcaca) peso_carcaca,
                  sum(t.valor_bruto) valor_bruto,
                  sum(t.valor_funrural) valor_funrural,
                  sum(t.valor_fundesa) valor_fundesa,
                  sum(t.valor_bruto) - sum(t.valor_funrural) - sum(t.valor_fundesa) valor_liquido
             from (select l.data data_abate,
                          o.id_ordem_compra_gado,
                          ep.codigo_entidade codigo_fornecedor,
                          ep.nome nome_fornecedor,
                          ea.codigo_entidade codigo_assessor,
                          ea.nome nome_assessor,
                          o.tipo_frete,
                          sum(lp.quantidade) quantidade_cabeca,
                          qorva_pec.pkg_lote_abate.peso_vivo_lote(l.id_lote_abate, e.sexo) peso_vivo,
                          qorva_pec.pkg_lote_abate.peso_carcaca_lote(l.id_lote_abate, e.sexo) peso_carcaca,
                          sum(lp.valor_unitario * case when po.unidade_compra = 'KG' then lp.peso_liquido else lp.peso_liquido / 15 end) valor_bruto,
                          round(sum(lp.valor_unitario * case when po.unidade_compra = 'KG' then lp.peso_liquido else lp.peso_liquido / 15 end)
                                * qorva_pec.pkg_parametros.aliquta_funrural_pecuarista(o.id_ordem_compra_gado) / 100, 2) valor_funrural,
                          nvl(sum(lp.quantidade) * qorva_pec.pkg_parametros.valor_fundesa_cabeca(o.id_ordem_compra_gado, e.id_especie_gado), 0) valor_fundesa
                     from qorva_pec.lote_abate l
                     join qorva_pec.lote_abate_preco lp on lp.id_lote_abate = l.id_lote_abate
                     join qorva_pec.ordem_compra_gado o on l.id_ordem_compra_gado = o.id_ordem_compra_gado
                     join qorva_pec.tipificacao_gado tg on lp.id_tipificacao_gado = tg.id_tipificacao_gado
                     join qorva_pec.especie_gado e on lp.id_especie_gado_nota = e.id_especie_gado
                     join qorva_ven.entidade ep on o.id_entidade_proprietario = ep.id_entidade
                     left join qorva_ven.entidade ea on o.id_entidade_acessor = ea.id_entidade
                     join qorva_fis.empresa emp on o.codigo_empresa = emp.codigo_empresa
                     join qorva_pec.parametros p on emp.codigo_empresa = p.codigo_empresa
                     join qorva_pec.parametro_ordem_compra_gado po on emp.codigo_empresa = po.codigo_empresa
                    where l.data between :data_abate_inicial and :data_abate_final
                      and o.id_linha_producao = :id_linha_producao
                      and ep.codigo_entidade = decode(:codigo_fornecedor, 0, ep.codigo_entidade, :codigo_fornecedor)
                      and o.tipo_abate = 'P'
                      and lp.peso > 0
                      and lp.tipo_peso = decode(o.peso_morto, 1, 'M', 'V')
                      and l.data_liberacao_fat is not null
                    group by l.data, o.id_ordem_compra_gado, lp.id_especie_gado_nota, e.descricao,
                             l.id_lote_abate, l.sequencia, ep.codigo_entidade, ep.nome,
                             ea.codigo_entidade, ea.nome, e.id_especie_gado, e.sexo, o.tipo_frete) t
            group by t.id_ordem_compra_gado, t.codigo_fornecedor, t.nome_fornecedor,
                     t.codigo_assessor, t.nome_assessor, t.tipo_frete)
select zz.data_abate,
       zz.id_ordem_compra_gado,
       case when zz.linha = 1 then zz.codigo_fornecedor else null end codigo_fornecedor,
       case when zz.linha = 1 then zz.nome_fornecedor else null end nome_fornecedor,
       case when zz.linha = 1 then zz.codigo_assessor else null end codigo_assessor,
       case when zz.linha = 1 then zz.nome_assessor else null end nome_assessor,
       case when zz.linha = 1 then zz.tipo_frete else null end tipo_frete,
       case when zz.linha = 1 then zz.quantidade_cabeca else null end quantidade_cabeca,
       case when zz.linha = 1 then zz.peso_vivo else null end peso_vivo,
       case when zz.linha = 1 then zz.peso_carcaca else null end peso_carcaca,
       case when zz.linha = 1 then zz.valor_bruto else null end valor_bruto,
       case when zz.linha = 1 then zz.valor_funrural else null end valor_funrural,
       case when zz.linha = 1 then zz.valor_fundesa else null end valor_fundesa,
       case when zz.linha = 1 then zz.valor_liquido else null end valor_liquido,
       zz.nota_entrada,
       zz.especie,
       zz.serie,
       zz.codigo_transportador,
       zz.nome_transportador,
       zz.origem_frete,
       zz.cidade_origem,
       zz.id_modalidade_transporte,
       zz.valor_nota_frete,
       zz.cabeas_transporte,
       zz.nota_complemento
  from (select x.*,
               row_number() over (partition by x.id_ordem_compra_gado
                                  order by x.id_ordem_compra_gado, x.nota_entrada, nvl(x.nota_complemento, x.nota_entrada)) linha
          from (                select z.data_abate, z.id_ordem_compra_gado, z.codigo_fornecedor, z.nome_fornecedor, z.codigo_assessor,
                       z.nome_assessor, z.tipo_frete, z.quantidade_cabeca, z.peso_vivo, z.peso_carcaca, z.valor_bruto,
                       z.valor_funrural, z.valor_fundesa, z.valor_liquido,
                       ne.nota_entrada,
                       ne.especie,
                       ne.serie,
                       ne.codigo_fornecedor codigo_transportador,
                       f.razao_social nome_transportador,
                       ne.origem_frete,
                       c.descricao || ' - ' || c.uf cidade_origem,
                       ne.id_modalidade_transporte,
                       ne.valor_total valor_nota_frete,
                       (select sum(inpr.quantidade)
                          from qorva_pec.item_nota_fiscal_produtor inpr
                         where inpr.id_nota_fiscal_produtor = npr.id_nota_fiscal_produtor) cabeas_transporte,
                       ne.nota_complemento
                  from z
                  join qorva_pec.nota_fiscal_produtor npr on z.id_ordem_compra_gado = npr.id_ordem_compra_gado
                  join qorva_mat.nota_entrada_documentos nd on nd.id_nota_fiscal_produtor = npr.id_nota_fiscal_produtor
                  join qorva_mat.nota_entrada ne on ne.sequencial_nota_entrada = nd.sequencial_nota_entrada
                  join qorva_fin.cidade c on ne.origem_frete = c.id_cidade
                  join qorva_mat.fornecedor f on ne.codigo_fornecedor = f.codigo_fornecedor
                 where ne.codigo_fornecedor = decode(:codigo_transportador, 0, ne.codigo_fornecedor, :codigo_transportador)
                   and ne.origem_frete = decode(:id_cidade, 0, ne.origem_frete, :id_cidade)
                   and ne.nota_complemento is null
                   and ne.serie_complemento is null
                union all
                select z.data_abate, z.id_ordem_compra_gado, z.codigo_fornecedor, z.nome_fornecedor, z.codigo_assessor,
                       z.nome_assessor, z.tipo_frete, z.quantidade_cabeca, z.peso_vivo, z.peso_carcaca, z.valor_bruto,
                       z.valor_funrural, z.valor_fundesa, z.valor_liquido,
                       nec.nota_entrada,
                       nec.especie,
                       nec.serie,
                       nec.codigo_fornecedor codigo_transportador,
                       f.razao_social nome_transportador,
                       ne.origem_frete,
                       c.descricao || ' - ' || c.uf cidade_origem,
                       nec.id_modalidade_transporte,
                       nec.valor_total valor_nota_frete,
                       null cabeas_transporte,
                       nec.nota_complemento
                  from z
                  join qorva_pec.nota_fiscal_produtor npr on z.id_ordem_compra_gado = npr.id_ordem_compra_gado
                  join qorva_mat.nota_entrada_documentos nd on nd.id_nota_fiscal_produtor = npr.id_nota_fiscal_produtor
                  join qorva_mat.nota_entrada ne on ne.sequencial_nota_entrada = nd.sequencial_nota_entrada
                  join qorva_mat.nota_entrada nec on nec.nota_complemento = ne.nota_entrada
                                                 and nec.serie_complemento = ne.serie
                                                 and nec.codigo_fornecedor = ne.codigo_fornecedor
                  join qorva_fin.cidade c on ne.origem_frete = c.id_cidade
                  -- the carrier is looked up from its document: the unary plus keeps a planner without statistics
                  -- from starting at the carriers and indexing every freight document to reach them
                  join qorva_mat.fornecedor f on f.codigo_fornecedor = +ne.codigo_fornecedor
                 where ne.codigo_fornecedor = decode(:codigo_transportador, 0, ne.codigo_fornecedor, :codigo_transportador)
                   and ne.origem_frete = decode(:id_cidade, 0, ne.origem_frete, :id_cidade)) x) zz
 order by zz.data_abate, zz.id_ordem_compra_gado, nvl(zz.nota_complemento, zz.nota_entrada), zz.nota_entrada
