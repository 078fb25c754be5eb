select *
  from (select l.id_linha_producao,
               l.codigo_empresa,
               e.razao_social,
               l.descricao,
               decode(l.codigo_empresa, QORVA.PKG_QORVA.Get_Empresa, 1, 2) campo_ordem
          from qorva_pcp.linha_producao l
          join qorva_fis.empresa e on l.codigo_empresa = e.codigo_empresa
         where l.Ativa = 1
           and l.tipo_processo = 'M'
           and QORVA.PERMISSAO_EMPRESA( e.codigo_empresa) = 1)
 order by campo_ordem, descricao
